# Frame copies and chroma down-sampling next to memcpy of the same bytes.
kyv_add_bench(kyv-bench-frames
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base/FramesBench.cpp
  LIBS kyv-base)
