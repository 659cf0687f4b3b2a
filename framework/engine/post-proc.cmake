# The snapshot process threads (foreground, and background at priority 19)
# and their post-processors, which run the state machines' algorithm chains;
# the transfer thread, which builds the job of the background service.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvTransferStateMachine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvTransferThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSnapshotProcessThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvBGSnapshotProcessThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvPostProc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvBGPostProc.cpp)

if(KYV_BUILD_TESTS)
  # Chains of test merge adapters (a module opened by file name) on an engine
  # over the simulated host.
  kyv_add_test(kyv-postproc-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvSnapshotProcessThreadTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  target_include_directories(kyv-postproc-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/capture/tests
    ${PROJECT_SOURCE_DIR}/framework/adapters/tests
    ${PROJECT_SOURCE_DIR}/algbase/tests/testmerge)
  target_compile_definitions(kyv-postproc-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_TEST_MERGE_PLUGIN="$<TARGET_FILE:kyvalg-testmerge>")
  target_link_libraries(kyv-postproc-tests PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(kyv-postproc-tests kyvalg-testmerge)
endif()
