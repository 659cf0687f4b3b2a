# Loading the product configuration document, next to parsing it alone.
kyv_add_bench(kyv-bench-config
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/ConfigBench.cpp
  LIBS kyv)
if(TARGET kyv-bench-config)
  target_compile_definitions(kyv-bench-config PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
