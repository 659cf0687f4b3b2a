# Frame caching: the caching front (KyvCacheFrames) and its one-shot thread
# (KyvCacheThread), which move frame records' full frames into files of the
# engine's cache directory and back.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvCacheFrames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvCacheThread.cpp)

if(KYV_BUILD_TESTS)
  # Passes over records into the simulated host's cache directory, and frames
  # cached as a request collects them.
  kyv_add_test(kyv-cache-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvCacheFramesTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  # The capture tests' fake capture manager and test state machine.
  target_include_directories(kyv-cache-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/capture/tests)
endif()
