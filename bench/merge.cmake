# The multi-frame merges at 12 MP NV12 beside the plainest merge there is,
# the rounded mean of N frames: the easy-HDR fusion of three exposures and
# the super-night merge of eight (curve and sharpening as configured).
kyv_add_bench(kyv-bench-merge
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/merge/MergeBench.cpp
  LIBS morpho_easy_hdr arcsoft_supernight mpbase)
if(TARGET kyv-bench-merge)
  target_include_directories(kyv-bench-merge PRIVATE ${PROJECT_SOURCE_DIR}/platform/testsupport/include)
endif()
