# End-to-end tests of the colour/mono fusion shots on the simulated host with
# a monochrome second camera, over the colour/mono product document. The
# fusion and stabiliser plug-ins are opened by file name, as on the device.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-fusion-shot-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvFusionShotTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  target_compile_definitions(kyv-fusion-shot-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_MONO_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product-mono.json")
  target_include_directories(kyv-fusion-shot-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  add_dependencies(kyv-fusion-shot-tests kyvalg-qcfusion kyvalg-morphodis)
  set_property(TEST kyv-fusion-shot-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:kyvalg-qcfusion>:$<TARGET_FILE_DIR:kyvalg-morphodis>")
endif()
