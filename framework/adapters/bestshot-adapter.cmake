# The best-shot adapter over the linked best-shot plug-in.
target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvBestShotConfig.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-bestshot-adapter-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvBestShotConfigTest.cpp
    LIBS kyv kyv-test-support)
  target_include_directories(kyv-bestshot-adapter-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/capture/tests
    ${PROJECT_SOURCE_DIR}/framework/core/tests/config)
  target_compile_definitions(kyv-bestshot-adapter-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
