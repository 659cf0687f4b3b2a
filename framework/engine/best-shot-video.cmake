# End-to-end test of best-shot video on the simulated host: the snapshot's
# clip trigger reaches the app through the long-term analysis.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-best-shot-video-shot-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvBestShotVideoShotTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  target_compile_definitions(kyv-best-shot-video-shot-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  target_include_directories(kyv-best-shot-video-shot-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
endif()
