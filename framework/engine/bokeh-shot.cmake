# End-to-end single-frame bokeh shot on the simulated host; the bokeh
# adapters open our defocus engine library by bare file name.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-engine-bokeh-shot-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvBokehShotTest.cpp
    LIBS kyv kyv-host kyv-facefind kyv_turbojpeg kyv-test-support
    LABELS slow)
  target_include_directories(kyv-engine-bokeh-shot-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(kyv-engine-bokeh-shot-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_PORTRAIT_LUMA="${PROJECT_SOURCE_DIR}/platform/vendor/facefind/tests/data/astronaut-luma-256.pgm")
  add_dependencies(kyv-engine-bokeh-shot-tests morpho_defocus)
  set_property(TEST kyv-engine-bokeh-shot-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:morpho_defocus>" "OPENCV_OPENCL_RUNTIME=disabled")
endif()
