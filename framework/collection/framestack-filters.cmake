# The frame-stack request filters: the lux-driven base, the low-light frame
# stack's post-touch frames and the display flash's captured frames.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterFrameStackBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterLowLightFrameStack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterDisplayFlash.cpp)

kyv_add_test(kyv-framestack-filter-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterFrameStackTest.cpp
  LIBS kyv kyv-test-support)
if(TARGET kyv-framestack-filter-tests)
  target_compile_definitions(kyv-framestack-filter-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
