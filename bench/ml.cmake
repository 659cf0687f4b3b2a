# A model's preparation of a preview frame as network input beside the
# libyuv calls doing the same steps (scale, turn, colour conversion).
kyv_add_bench(kyv-bench-ml
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ml/PreparePreviewFrameBench.cpp
  LIBS kyv kyv_libyuv kyv-test-support)
