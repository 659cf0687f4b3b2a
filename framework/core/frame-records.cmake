# Frame records: KyvFrameData / KyvFrameData_t (one record per sensor
# timestamp) and the frame-record assembler KyvFrameDataCreate, with the
# narrow views of the engine and the configuration they use
# (KyvFrameDataEngineIntf, KyvCollectionConfigIntf and its adapter over
# KyvConfig). The analysis record lives in the contract library.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFrameData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFrameDataCreate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvCollectionConfigAdapter.cpp)

if(KYV_BUILD_TESTS)
  # Each of these headers compiles on its own.
  set(KYV_FRAME_RECORD_HEADERS
    camera_face_t.h KyvScenePropertyScene_t.h KyvFrameDataRecords.h
    KyvFrameData.h KyvCollectionConfigIntf.h KyvCollectionConfigAdapter.h KyvFrameDataEngineIntf.h
    KyvFrameDataCreate.h)
  kyv_add_header_check(kyv-frame-records-headers ${CMAKE_CURRENT_LIST_DIR}/include LIBS kyv
    HEADERS ${KYV_FRAME_RECORD_HEADERS})

  kyv_add_test(kyv-frame-records-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/frames/KyvFrameDataTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/frames/KyvFrameDataCreateTest.cpp
    LIBS kyv kyv-test-support
    THREADED)
  target_include_directories(kyv-frame-records-tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../collection/tests)
endif()
