# Frame collection: the cost per frame of handing a full frame and its capture
# result to the ring buffer, next to copying the same frame's pixels.
kyv_add_bench(kyv-bench-collection
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/collection/RingBench.cpp
  LIBS kyv)
if(TARGET kyv-bench-collection)
  # The recording engine and configuration of the collection tests.
  target_include_directories(kyv-bench-collection PRIVATE ${PROJECT_SOURCE_DIR}/framework/collection/tests)
endif()
