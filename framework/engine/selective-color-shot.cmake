# End-to-end selective-colour shot on the simulated host (the plug-in runs
# on the OpenCL CPU driver).
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-engine-selective-color-shot-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvSelectiveColorShotTest.cpp
    LIBS kyv kyv-host kyv_turbojpeg kyv-test-support
    LABELS slow)
  target_include_directories(kyv-engine-selective-color-shot-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(kyv-engine-selective-color-shot-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
