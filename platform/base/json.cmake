# JSON value readers over RapidJSON.
target_link_libraries(kyv-base PUBLIC kyv_rapidjson)
target_sources(kyv-base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvJsonUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvJsonUtilsParse.cpp)

kyv_add_test(kyv-base-json-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvJsonUtilsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvJsonParseTest.cpp
  LIBS kyv-base kyv-test-support
  THREADED)
