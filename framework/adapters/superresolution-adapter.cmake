# The super-resolution adapter over the linked Morpho super-resolution plug-in.
target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgMorphoSuperResolutionConfig.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-superresolution-adapter-tests THREADED
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgMorphoSuperResolutionConfigTest.cpp
    LIBS kyv kyv-test-support)
  add_dependencies(kyv-superresolution-adapter-tests morpho_super_resolution)
  # The plug-in opens the engine library by bare file name.
  set_property(TEST kyv-superresolution-adapter-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:morpho_super_resolution>")
endif()
