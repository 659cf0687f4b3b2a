# End-to-end beauty and relighting shots on the simulated host. The plug-ins
# open our vendor libraries by bare file name; the relighting capture core is
# made once per process, so the cases run once, in a process of their own.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-engine-beauty-shot-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvBeautyShotTest.cpp
    LIBS kyv kyv-host kyv-facefind kyv_turbojpeg kyv-test-support
    SINGLE_RUN LABELS slow)
  target_include_directories(kyv-engine-beauty-shot-tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/tests
    ${PROJECT_SOURCE_DIR}/plugins/kyvalg-relight/tests)
  target_compile_definitions(kyv-engine-beauty-shot-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_PORTRAIT_LUMA="${PROJECT_SOURCE_DIR}/platform/vendor/facefind/tests/data/astronaut-luma-256.pgm")
  add_dependencies(kyv-engine-beauty-shot-tests arcsoft_beautyshot FNVfbEngineHAL MegviiHum)
  set_property(TEST kyv-engine-beauty-shot-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:arcsoft_beautyshot>:$<TARGET_FILE_DIR:FNVfbEngineHAL>:$<TARGET_FILE_DIR:MegviiHum>"
    "OPENCV_OPENCL_RUNTIME=disabled")
endif()
