# Image utilities against the library calls they wrap: JPEG, crop-and-scale,
# frame statistics.
kyv_add_bench(kyv-bench-imaging
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base/ImagingBench.cpp
  LIBS kyv-base kyv_libyuv kyv_turbojpeg)
if(TARGET kyv-bench-imaging)
  # The strip encoder is measured through its internal header.
  target_include_directories(kyv-bench-imaging PRIVATE ${CMAKE_SOURCE_DIR}/platform/base/src)
endif()
