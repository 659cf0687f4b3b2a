# Tests of the capture manager's best-effort retry after frame collection and
# end-to-end tests of the single-frame shots on the simulated host.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-capture-retry-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvCaptureManagerBestEffortTest.cpp
    LIBS kyv kyv-host kyv-test-support)
  kyv_add_test(kyv-single-frame-capture-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvSingleFrameCaptureTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  kyv_add_test(kyv-shot-to-jpeg-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvNormalShotToJpegTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvBlurShotToJpegTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  foreach(suite kyv-capture-retry-tests kyv-single-frame-capture-tests kyv-shot-to-jpeg-tests)
    target_compile_definitions(${suite} PRIVATE
      KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
    target_include_directories(${suite} PRIVATE ${PROJECT_SOURCE_DIR}/framework/capture/tests
      ${CMAKE_CURRENT_LIST_DIR}/tests)
  endforeach()
endif()
