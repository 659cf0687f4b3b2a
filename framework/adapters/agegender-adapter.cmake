# The background age/gender adapter (algorithm 35) over the ArcSoft age and
# gender plug-in.
target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvArcsoftAgeGenderConfig.cpp)
target_link_libraries(kyv PUBLIC kyvalg-arcage)

kyv_add_test(kyv-agegender-adapter-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvArcsoftAgeGenderConfigTest.cpp
  LIBS kyv kyv-test-support)
if(TARGET kyv-agegender-adapter-tests)
  # The estimation library is found by its bare file name.
  set_property(TEST kyv-agegender-adapter-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:arcsoft_agegender_estimation>:$<TARGET_FILE_DIR:mpbase>")
endif()
