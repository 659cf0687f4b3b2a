# Frame collection: the frame history (KyvFrameHist), the zero-shutter-lag
# ring buffer thread (KyvRingBufferThread: streams, entries, release policy,
# full-frame gate, self-check) and frame scoring (KyvTopScore, KyvBestShot,
# KyvQuorinFocusExposure, KyvFaceIdBasedData).
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFrameHist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRingBufferThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRingBufferThreadCollection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRingBufferThreadReprocess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvTopScore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvBestShot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvQuorinFocusExposure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFaceIdBasedData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvReprocessFilterBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvReprocessRequestBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvReprocess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvReprocessThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSmReprocessItem.cpp)
target_include_directories(kyv PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

kyv_add_header_check(kyv-collection-headers ${CMAKE_CURRENT_LIST_DIR}/include LIBS kyv)

kyv_add_test(kyv-collection-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvFrameHistTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvTopScoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRingBufferThreadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRingBufferCollectionTest.cpp
  LIBS kyv kyv-test-support
  THREADED)
if(TARGET kyv-collection-tests)
  # The capture tests' recording capture manager, under the collecting state machines.
  target_include_directories(kyv-collection-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/capture/tests)
endif()
# A minute of camera traffic per scenario, several seconds each: labelled slow
# so that a quick local run (scripts/test --quick) leaves it out.
kyv_add_test(kyv-collection-replay-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRingBufferReplayTest.cpp
  LIBS kyv kyv-test-support
  THREADED
  LABELS slow)
# Reprocessing: reprocess filters and records, reprocess requests and the
# final crop, the reprocess thread and its builder.
kyv_add_test(kyv-reprocess-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvReprocessFilterBaseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvReprocessRequestBaseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvReprocessThreadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvSmReprocessItemTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRingBufferReprocessTest.cpp
  LIBS kyv kyv-test-support
  THREADED)
if(TARGET kyv-reprocess-tests)
  target_include_directories(kyv-reprocess-tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../capture/tests
    ${CMAKE_CURRENT_LIST_DIR}/../core/tests/config)
  target_compile_definitions(kyv-reprocess-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
