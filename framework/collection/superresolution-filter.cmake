# The super-resolution request filter: a streamed or stacked burst whose
# sharpest frames it keeps.
target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterSuperResolution.cpp)

kyv_add_test(kyv-superresolution-filter-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterSuperResolutionTest.cpp
  LIBS kyv kyv-test-support)
if(TARGET kyv-superresolution-filter-tests)
  target_compile_definitions(kyv-superresolution-filter-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
