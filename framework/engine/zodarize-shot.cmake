# End-to-end tests of the ZodArize (focus-bracket) shot on the simulated host:
# the scene decided from the analysed preview frames, the bracket asked of the
# camera and stacked by the plug-in opened by name.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-zodarize-shot-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvZodArizeShotTest.cpp
    LIBS kyv kyv-host kyv-host-pictures kyv-test-support kyv_turbojpeg
    THREADED)
  target_compile_definitions(kyv-zodarize-shot-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_FOCUS_SCENES="${PROJECT_SOURCE_DIR}/plugins/kyvalg-morphohdr/tests/data")
  target_include_directories(kyv-zodarize-shot-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  add_dependencies(kyv-zodarize-shot-tests kyvalg-qcfocus)
  # The adapter opens the plug-in by bare file name.
  set_property(TEST kyv-zodarize-shot-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:kyvalg-qcfocus>")
endif()
