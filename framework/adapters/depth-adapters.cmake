# The refocus-image adapter of the depth captures (the refocus plug-in is
# linked by the main library) and the tests of the depth adapters' prepare
# steps over their plug-ins and our vendor libraries.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgRefocusImageConfig.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-depth-adapters-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvDepthAdaptersTest.cpp
    LIBS kyv kyv-host kyv-test-support)
  target_include_directories(kyv-depth-adapters-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/capture/tests
    ${PROJECT_SOURCE_DIR}/framework/engine/tests
    ${PROJECT_SOURCE_DIR}/algbase/tests/testmerge)
  target_compile_definitions(kyv-depth-adapters-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_TEST_MERGE_PLUGIN="$<TARGET_FILE:kyvalg-testmerge>")
  # The vendor refocus library and the BS plug-in are opened by bare file
  # name.
  add_dependencies(kyv-depth-adapters-tests arcsoft_dcir kyvalg-bsbokeh kyvalg-testmerge)
  set_property(TEST kyv-depth-adapters-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:arcsoft_dcir>:$<TARGET_FILE_DIR:kyvalg-bsbokeh>")
endif()
