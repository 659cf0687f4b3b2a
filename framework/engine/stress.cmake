# Long runs of the engine on the simulated host: lifecycle cycles with
# snapshots, cancels and events posted from two threads, and a thousand
# snapshots of mixed scenes (fewer rounds under the sanitizers). Several
# seconds each: labelled slow; CI runs them, the threaded form under TSan too.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-engine-stress-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvEngineStressTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED SINGLE_RUN LABELS slow)
  target_include_directories(kyv-engine-stress-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  if(KYV_SANITIZE STREQUAL "")
    set(sanitized 0)
  else()
    set(sanitized 1)
  endif()
  target_compile_definitions(kyv-engine-stress-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_TEST_SANITIZED=${sanitized})
endif()
