# Runtime: reference counting, strings, message threads, threads, clock, profiler,
# properties, debug globals.
target_sources(kyv-base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/RefBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/String8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvProcessThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvWorkerPool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvJoinableThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvPerfLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvDebugGlobals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvProperties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvUtilsStatus.cpp)
# The message loop keeps types of its source's anonymous namespace in a member
# struct, which gcc refuses inside a unit of several sources
# (-Wsubobject-linkage): that source compiles on its own.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/src/KyvProcessThread.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

kyv_add_test(kyv-base-runtime-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/RefBaseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMessageTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvProcessThreadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvIdleWatchTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ThreadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvWorkerPoolTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvJoinableThreadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRuntimeMiscTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateGateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvProfilerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvManualClockTest.cpp
  LIBS kyv-base kyv-test-support
  THREADED)
if(TARGET kyv-base-runtime-tests)
  # The idle looper's watch policy lives in an internal header.
  target_include_directories(kyv-base-runtime-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
endif()
# The small-block pool and the frame memory pool's recycling, and the pixel
# frames made on each preview instant; a program of its own, as it counts
# every call of operator new.
kyv_add_test(kyv-base-pool-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvPoolAllocatorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvPixelFrameDataAllocTest.cpp
  LIBS kyv-base kyv-counting-new
  THREADED)
