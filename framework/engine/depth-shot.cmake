# End-to-end tests of the dual-camera depth shots on the stereo simulated
# host. The depth plug-ins are opened by file name, as on the device: the
# test finds them on its library path, as the refocus plug-in finds the
# vendor refocus library.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-depth-shot-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvDepthShotTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  target_compile_definitions(kyv-depth-shot-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  target_include_directories(kyv-depth-shot-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  add_dependencies(kyv-depth-shot-tests kyvalg-qcddm kyvalg-bsbokeh arcsoft_dcir)
  set_property(TEST kyv-depth-shot-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:kyvalg-qcddm>:$<TARGET_FILE_DIR:kyvalg-bsbokeh>:$<TARGET_FILE_DIR:arcsoft_dcir>")
endif()
