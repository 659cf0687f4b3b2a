# Frames and buffers: pooled memory, typed buffers, pixel frames with their
# chroma down-sampling and file cache.
target_sources(kyv-base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAllocatorFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAdvBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvPixelFrameData.cpp)
target_link_libraries(kyv-base PRIVATE kyv_libyuv)

kyv_add_test(kyv-base-frames-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAllocatorFactoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAdvBufferTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvPixelFrameDataTest.cpp
  LIBS kyv-base kyv-test-support
  THREADED)
