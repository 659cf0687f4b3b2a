# End to end: a capture handed to the background service, which the simulated
# host plays with a background engine of its own.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-bg-service-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvBgServiceShotTest.cpp
    LIBS kyv kyv-host kyv-test-support kyv_turbojpeg
    THREADED)
  target_compile_definitions(kyv-bg-service-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  target_include_directories(kyv-bg-service-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  # The night plug-in opens its libraries by bare file name.
  set_property(TEST kyv-bg-service-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:arcsoft_supernight>")
endif()
