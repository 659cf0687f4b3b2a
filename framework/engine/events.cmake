# App events: the JSON event batch and its handlers, the touch queue and the touch and snapshot records.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvEventsModels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvEventsModes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvEventsOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvEventsPresses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvTouchQueue.cpp)

kyv_add_test(kyv-events-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/events/KyvEventHandlerThreadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/events/KyvEventsBatchTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/events/KyvEventsConfigTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/events/KyvEventsModelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/events/KyvEventsSnapshotTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/events/KyvTouchQueueTest.cpp
  LIBS kyv kyv-test-support
  THREADED)
if(TARGET kyv-events-tests)
  target_include_directories(kyv-events-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/core/tests/config)
  target_compile_definitions(kyv-events-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()

# libFuzzer target: app event batches through a started engine; clang only,
# never part of the default build. The ASan variant of scripts/test builds it
# alongside the tests; scripts/fuzz runs it.
option(KYV_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(KYV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "KYV_FUZZ needs clang; the fuzz targets are not built")
  else()
    # The batch is parsed in the base library, so it is instrumented as well.
    target_compile_options(kyv PRIVATE -fsanitize=fuzzer-no-link)
    target_compile_options(kyv-base PRIVATE -fsanitize=fuzzer-no-link)
    add_executable(kyv-events-fuzz ${CMAKE_CURRENT_LIST_DIR}/tests/events/fuzz/KyvEventsFuzz.cpp)
    target_compile_options(kyv-events-fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(kyv-events-fuzz PRIVATE -fsanitize=fuzzer)
    target_link_libraries(kyv-events-fuzz PRIVATE kyv kyv-host)
    target_compile_definitions(kyv-events-fuzz PRIVATE
      KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
    # The same batches on the stereo host: the depth-render scenes run too.
    add_executable(kyv-events-stereo-fuzz ${CMAKE_CURRENT_LIST_DIR}/tests/events/fuzz/KyvEventsFuzz.cpp)
    target_compile_options(kyv-events-stereo-fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(kyv-events-stereo-fuzz PRIVATE -fsanitize=fuzzer)
    target_link_libraries(kyv-events-stereo-fuzz PRIVATE kyv kyv-host)
    target_compile_definitions(kyv-events-stereo-fuzz PRIVATE KYV_FUZZ_STEREO
      KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  endif()
endif()
