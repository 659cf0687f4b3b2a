# The image-refiner adapter (algorithms 23 and 24) over the engine library it
# opens by bare file name (libmorpho_image_refiner.so, our substitute).
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMorphoRefinerConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/MorphoRefineFunctionTable.cpp)
target_link_libraries(kyv PUBLIC morpho_image_refiner_headers)

if(KYV_BUILD_TESTS)
  # Over a table of recording fakes, and once over the engine library itself.
  kyv_add_test(kyv-refiner-adapter-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMorphoRefinerConfigTest.cpp
    LIBS kyv kyv-test-support)
  add_dependencies(kyv-refiner-adapter-tests morpho_image_refiner)
  set_property(TEST kyv-refiner-adapter-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:morpho_image_refiner>")
  # A process where the library cannot be found: every step answers 4.
  kyv_add_test(kyv-refiner-adapter-missing-tests SINGLE_RUN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMorphoRefinerMissingTest.cpp
    LIBS kyv kyv-test-support)
endif()
