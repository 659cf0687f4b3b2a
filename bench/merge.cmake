# The multi-frame merges at 12 MP NV12 beside the plainest merge there is,
# the rounded mean of N frames: the easy-HDR fusion of three exposures and
# the super-night merge of eight (curve and sharpening as configured); the
# super-resolution merge of six at zoom 2 and one sharpness score beside
# copying a frame; the stabilised merge of six and the focus stack of four.
kyv_add_bench(kyv-bench-merge
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/merge/MergeBench.cpp ${CMAKE_CURRENT_LIST_DIR}/merge/SuperResolutionBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/merge/FrameStackBench.cpp
  LIBS morpho_easy_hdr arcsoft_supernight mpbase morpho_super_resolution morpho_image_stab5 ubifocus kyv-base)
if(TARGET kyv-bench-merge)
  target_include_directories(kyv-bench-merge PRIVATE ${PROJECT_SOURCE_DIR}/platform/testsupport/include)
endif()
