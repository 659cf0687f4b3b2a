# The colour/mono fusion adapter; its plug-in (libkyvalg-qcfusion) is opened
# by file name, its interface library is linked through the configuration
# loader.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgClearSightConfig.cpp)

if(KYV_BUILD_TESTS)
  # The adapter over the plug-in, which it opens by bare file name.
  kyv_add_test(kyv-fusion-adapter-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgClearSightConfigTest.cpp
    LIBS kyv kyv-host kyv-test-support)
  target_include_directories(kyv-fusion-adapter-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/capture/tests
    ${PROJECT_SOURCE_DIR}/framework/engine/tests
    ${PROJECT_SOURCE_DIR}/algbase/tests/testmerge)
  target_compile_definitions(kyv-fusion-adapter-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_TEST_MERGE_PLUGIN="$<TARGET_FILE:kyvalg-testmerge>")
  add_dependencies(kyv-fusion-adapter-tests kyvalg-qcfusion kyvalg-testmerge)
  set_property(TEST kyv-fusion-adapter-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:kyvalg-qcfusion>")
endif()
