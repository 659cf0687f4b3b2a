# The background engine's JPEG client output (picture and thumbnail) of a
# 12 MP frame beside libjpeg-turbo encoding that frame once.
kyv_add_bench(kyv-bench-backproc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/backproc/BackprocBench.cpp
  LIBS kyv-backproc kyv-test-support kyv_libyuv kyv_turbojpeg)
if(TARGET kyv-bench-backproc)
  target_include_directories(kyv-bench-backproc PRIVATE ${PROJECT_SOURCE_DIR}/backproc/src)
endif()
