# The adapters of the frame stacks and focus brackets: the stabilised merge
# (algorithm 2, its wrapper from the configuration's entry-point table) and
# ZodArize (algorithm 13, its plug-in opened by file name).
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgMorphoPhotoSolidConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgZodArizeConfig.cpp)
# The plug-ins the main library reaches by file name are built with it.
add_dependencies(kyv kyvalg-morphodis kyvalg-qcfocus)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-framestack-adapters-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgMorphoPhotoSolidConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgZodArizeConfigTest.cpp
    LIBS kyv kyv-host kyv-test-support)
  target_include_directories(kyv-framestack-adapters-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/capture/tests
    ${PROJECT_SOURCE_DIR}/framework/engine/tests
    ${PROJECT_SOURCE_DIR}/algbase/tests/testmerge)
  target_compile_definitions(kyv-framestack-adapters-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_TEST_MERGE_PLUGIN="$<TARGET_FILE:kyvalg-testmerge>")
  target_link_libraries(kyv-framestack-adapters-tests PRIVATE ${CMAKE_DL_LIBS})
  # The ZodArize plug-in is opened by bare file name.
  set_property(TEST kyv-framestack-adapters-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:kyvalg-qcfocus>")
endif()
