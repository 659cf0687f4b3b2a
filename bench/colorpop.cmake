# The selective-colour capture at 12 MP on OpenCL (the CPU driver here)
# beside the plain C++ form of its kernels in the same run.
kyv_add_bench(kyv-bench-colorpop
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/colorpop/SelectiveColorBench.cpp
  LIBS kyvalg-colorpop)
