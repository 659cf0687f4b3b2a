# End-to-end tests of the frame-stack shots (low-light frame stack, display
# flash) on the simulated host, with the stabiliser plug-in opened by name.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-framestack-shot-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvFrameStackShotTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  target_compile_definitions(kyv-framestack-shot-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  target_include_directories(kyv-framestack-shot-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/capture/tests
    ${CMAKE_CURRENT_LIST_DIR}/tests)
  add_dependencies(kyv-framestack-shot-tests kyvalg-morphodis)
  # The stabiliser's interface library opens the plug-in by bare file name.
  set_property(TEST kyv-framestack-shot-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:kyvalg-morphodis>")
endif()
