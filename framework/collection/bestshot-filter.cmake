# The best-shot request filter: two windows around the touch, each keeping
# its best-scored frames with faces.
target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterBestShot.cpp)

kyv_add_test(kyv-bestshot-filter-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterBestShotTest.cpp
  LIBS kyv kyv-test-support)
if(TARGET kyv-bestshot-filter-tests)
  target_compile_definitions(kyv-bestshot-filter-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
