# Frame collection: the cost per frame of handing a full frame and its capture
# result to the ring buffer, next to copying the same frame's pixels.
kyv_add_bench(kyv-bench-collection
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/collection/RingBench.cpp
  LIBS kyv)
if(TARGET kyv-bench-collection)
  # The recording engine and configuration of the collection tests.
  target_include_directories(kyv-bench-collection PRIVATE ${PROJECT_SOURCE_DIR}/framework/collection/tests)
endif()
# Frame collection for state machines: the ring's cost per frame instant with a
# normal and an enhance-normal state machine waiting for post frames, next to
# the same stream with none waiting.
kyv_add_bench(kyv-bench-ring-collection
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/collection/RingCollectionBench.cpp
  LIBS kyv)
if(TARGET kyv-bench-ring-collection)
  # The recording engine of the collection tests, their collecting state
  # machines and the capture tests' recording capture manager.
  target_include_directories(kyv-bench-ring-collection PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/collection/tests ${PROJECT_SOURCE_DIR}/framework/capture/tests)
endif()
