# Message-thread throughput and latency.
kyv_add_bench(kyv-bench-runtime
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base/RuntimeBench.cpp
  LIBS kyv-base)
