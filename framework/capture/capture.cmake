# Capture sequences and the state-machine base: the capture job (KyvSequence,
# KyvSequenceQueue), its APP6 sequence block (KyvSequenceMetablock), the
# event bits it reports, the state-machine base (KyvStateMachineBase with its
# adapter table) and the feature table.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSequenceMetablock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSequenceQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvStateMachineBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvStateMachineBaseReprocess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvStateMachineAlgConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineFactory.cpp)
target_include_directories(kyv PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

kyv_add_header_check(kyv-capture-headers ${CMAKE_CURRENT_LIST_DIR}/include LIBS kyv)

kyv_add_test(kyv-capture-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvCaptureFeatureTablesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvSequenceMetablockTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvSequenceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineBaseTest.cpp
  LIBS kyv kyv-test-support
  THREADED)
if(TARGET kyv-capture-tests)
  # The configuration loader's algorithm rows and the section documents that
  # switch every member on, for the feature-table test.
  target_include_directories(kyv-capture-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/core/src
    ${PROJECT_SOURCE_DIR}/framework/core/tests/records)
  target_compile_definitions(kyv-capture-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_PRODUCT_MONO_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product-mono.json")
endif()
