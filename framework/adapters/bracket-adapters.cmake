# The adapters of the exposure-bracket merges: HDR (algorithm 3) over the
# linked Morpho HDR plug-in and super night (algorithm 20) over the linked
# ArcSoft night plug-in.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgMorphoHDRConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgSuperNightConfig.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-bracket-adapters-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgMorphoHDRConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgSuperNightConfigTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  target_include_directories(kyv-bracket-adapters-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/capture/tests
    ${PROJECT_SOURCE_DIR}/framework/engine/tests
    ${PROJECT_SOURCE_DIR}/algbase/tests/testmerge)
  target_compile_definitions(kyv-bracket-adapters-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_TEST_MERGE_PLUGIN="$<TARGET_FILE:kyvalg-testmerge>")
  target_link_libraries(kyv-bracket-adapters-tests PRIVATE ${CMAKE_DL_LIBS})
  # The night plug-in opens its libraries by bare file name.
  set_property(TEST kyv-bracket-adapters-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:arcsoft_supernight>")
endif()
