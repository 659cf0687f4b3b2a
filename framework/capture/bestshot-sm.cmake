# The best-shot capture over the best-shot filter and adapter.
target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineBestShot.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-bestshot-sm-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineBestShotTest.cpp
    LIBS kyv kyv-test-support)
  target_include_directories(kyv-bestshot-sm-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/core/tests/config)
  target_compile_definitions(kyv-bestshot-sm-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()

if(KYV_BUILD_TESTS)
  # The best shot of a NORMAL job on the simulated host.
  kyv_add_test(kyv-bestshot-job-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvBestShotJobTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  target_include_directories(kyv-bestshot-job-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/engine/tests ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(kyv-bestshot-job-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
