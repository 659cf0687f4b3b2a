# Tests of the capture manager's best-effort retry after frame collection.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-capture-retry-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvCaptureManagerBestEffortTest.cpp
    LIBS kyv kyv-host kyv-test-support)
  target_compile_definitions(kyv-capture-retry-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  target_include_directories(kyv-capture-retry-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/capture/tests
    ${CMAKE_CURRENT_LIST_DIR}/tests)
endif()
