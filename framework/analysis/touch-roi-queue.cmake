# The touch-region queue of the analysis: the touch regions the application
# reports, read by the preview pipeline, state machines and adapters.
target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvTouchROIQueue.cpp)

kyv_add_test(kyv-touch-roi-queue-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvTouchROIQueueTest.cpp
  LIBS kyv
  THREADED)
