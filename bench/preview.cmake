# The preview path per frame instant on a started engine (1080p previews from
# the host's buffer pool, full frames and results), beside a memcpy of the frame.
kyv_add_bench(kyv-bench-preview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/preview/PreviewBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/preview/SceneClassifierBench.cpp
  LIBS kyv kyv-host kyv-test-support kyv-counting-new)
if(TARGET kyv-bench-preview)
  target_compile_definitions(kyv-bench-preview PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  # The engine rig the benchmarks that drive the whole engine share.
  target_include_directories(kyv-bench-preview PRIVATE ${CMAKE_CURRENT_LIST_DIR}/common)
  # The scene classifier's engine view of its tests.
  target_include_directories(kyv-bench-preview PRIVATE ${PROJECT_SOURCE_DIR}/framework/analysis/tests)
endif()
