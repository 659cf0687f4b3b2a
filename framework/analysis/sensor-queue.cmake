# The sensor queue: the host's motion-sensor samples, the device orientation
# and the packed sensor records of the capture metadata.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSensorEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSensorQueue.cpp)

kyv_add_test(kyv-sensor-queue-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvSensorQueueTest.cpp
  LIBS kyv kyv-test-support
  THREADED)
