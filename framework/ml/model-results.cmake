# The results of one model run (Kyv_Model_Results_t) and their JSON text.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/Kyv_Model_Results_t.cpp)
target_include_directories(kyv PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
