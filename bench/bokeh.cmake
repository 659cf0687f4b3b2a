# The single-frame bokeh's preview render at 1080p (background blurred
# through a subject mask) beside libyuv's ARGB box blur of the same frame at
# the same radius.
kyv_add_bench(kyv-bench-bokeh
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bokeh/BokehRenderBench.cpp
  LIBS kyv-defocus kyv-base kyv_libyuv)
