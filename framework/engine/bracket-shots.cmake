# End-to-end tests of the exposure-bracket shots (HDR, super night) on the
# simulated host, and the scene classifier's brightness they ask for.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-bracket-shot-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvBracketShotTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  target_compile_definitions(kyv-bracket-shot-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  target_include_directories(kyv-bracket-shot-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/capture/tests
    ${CMAKE_CURRENT_LIST_DIR}/tests)
  # The night plug-in opens its libraries by bare file name.
  set_property(TEST kyv-bracket-shot-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:arcsoft_supernight>")
endif()
