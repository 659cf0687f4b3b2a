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
