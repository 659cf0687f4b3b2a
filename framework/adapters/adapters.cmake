# Algorithm adapters: the base every adapter of a state machine's chain
# derives from (KyvAlgConfigBase).
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgConfigBase.cpp)
target_include_directories(kyv PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

kyv_add_header_check(kyv-adapters-headers ${CMAKE_CURRENT_LIST_DIR}/include LIBS kyv)
