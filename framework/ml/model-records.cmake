# The parameter records of the machine-learning models, read from the
# configuration of each imager.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlModelParametersBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlModelParameters.cpp)
target_include_directories(kyv PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(kyv PUBLIC kyvalg-base)

kyv_add_header_check(kyv-ml-model-records-headers ${CMAKE_CURRENT_LIST_DIR}/include LIBS kyv)

kyv_add_test(kyv-ml-model-records-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMlModelParametersTest.cpp
  LIBS kyv kyv-test-support)
