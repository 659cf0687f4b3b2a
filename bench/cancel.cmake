# How soon a cancel stops the multi-frame merges (easy HDR, super night, the
# stabilised merge, super resolution) and the bokeh render at 12 MP: the
# latency from a cancel raised by another thread to the call's return, swept
# over the run, and the longest gap between cancel checks where the check is
# a callback.
kyv_add_bench(kyv-bench-cancel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cancel/CancelLatencyBench.cpp
  LIBS morpho_easy_hdr arcsoft_supernight mpbase morpho_super_resolution morpho_image_stab5 kyv-stereo kyv-base)
if(TARGET kyv-bench-cancel)
  target_include_directories(kyv-bench-cancel PRIVATE ${PROJECT_SOURCE_DIR}/platform/testsupport/include)
endif()
