# The stereo core on the motorcycle pair at 12 MP: disparity map and bokeh
# render against libyuv's box blur of the same frame.
kyv_add_bench(kyv-bench-depth
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/depth/DepthBench.cpp
  LIBS kyv-stereo kyv-stereo-source kyv-base kyv_libyuv)
