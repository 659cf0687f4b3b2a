# The stereo core on the motorcycle pair at 12 MP: disparity map and bokeh
# render against libyuv's box blur of the same frame; the real-time preview
# bokeh of a 1080p pair against the same blur at 1080p (libQuorinDoF linked,
# so that the plug-in's loader finds it loaded).
kyv_add_bench(kyv-bench-depth
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/depth/DepthBench.cpp
  LIBS kyv-stereo kyv-stereo-source kyv-base kyv_libyuv kyvalg-rtbokeh quorindof)
