# The super-resolution capture over the super-resolution filter and adapter.
target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineSuperResolution.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-superresolution-sm-tests THREADED
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineSuperResolutionTest.cpp
    LIBS kyv kyv-test-support)
  target_include_directories(kyv-superresolution-sm-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/core/tests/config)
  target_compile_definitions(kyv-superresolution-sm-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  add_dependencies(kyv-superresolution-sm-tests morpho_super_resolution)
  # The plug-in opens the engine library by bare file name.
  set_property(TEST kyv-superresolution-sm-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:morpho_super_resolution>")
endif()

if(KYV_BUILD_TESTS)
  # The super-resolution shot of a zoomed camera on the simulated host.
  kyv_add_test(kyv-superresolution-shot-tests THREADED
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvSuperResolutionShotTest.cpp
    LIBS kyv kyv-host kyv-test-support)
  target_include_directories(kyv-superresolution-shot-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/engine/tests ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(kyv-superresolution-shot-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  add_dependencies(kyv-superresolution-shot-tests morpho_super_resolution)
  set_property(TEST kyv-superresolution-shot-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:morpho_super_resolution>")
endif()
