# Request filters: the base with its request records, matching pipeline,
# exposure readout and builders (KyvRequestFilterBase, Kyv_request_t), and the
# feature filters built on it.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/Kyv_request_t.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterBase.cpp)

kyv_add_test(kyv-request-filter-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterBaseTest.cpp
  LIBS kyv kyv-test-support)
target_compile_definitions(kyv-request-filter-tests PRIVATE
  KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
