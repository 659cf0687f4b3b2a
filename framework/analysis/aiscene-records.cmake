# The AI-scene configuration parser: it picks the record of the configured
# vendor (the base record of the contract library or a vendor record of the
# Samsung or Face++ scene-detection plug-in) and reads it.
target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvAISDConfigParser.cpp)
target_include_directories(kyv PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(kyv PUBLIC kyvalg-base kyvalg-aiscene kyvalg-fppscene)

kyv_add_header_check(kyv-aiscene-records-headers ${CMAKE_CURRENT_LIST_DIR}/include LIBS kyv)

kyv_add_test(kyv-aiscene-records-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAISDConfigParserTest.cpp
  LIBS kyv kyv-test-support)
