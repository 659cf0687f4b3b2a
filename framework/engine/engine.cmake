# Engine: the host's API (KyvEngine), the host services interface, the worker
# message threads, the snapshot management thread with its capture manager,
# the JSON callbacks and AI-scene debouncing.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvEventHandlerThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFGAnalysisThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvLTAnalysisThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvBGAnalysisThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvPreviewHandlerThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvVideoHandlerThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvCallback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAISceneCallbackManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSnapshotManagementThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvCaptureManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSceneModeDecision.cpp)
target_link_libraries(kyv PUBLIC kyv-common)

kyv_add_header_check(kyv-engine-headers ${CMAKE_CURRENT_LIST_DIR}/include LIBS kyv)

kyv_add_test(kyv-engine-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvCallbackTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvCaptureResponseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAISceneCallbackManagerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvEngineLifecycleTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvEngineEndToEndTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvEngineEventsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvWorkerThreadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvCaptureManagerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvEngineCaptureTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvEngineJobEndTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvEngineCollectionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvEngineFacesSensorsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvEngineSceneTest.cpp
  LIBS kyv kyv-host kyv-test-support
  THREADED)
if(TARGET kyv-engine-tests)
  target_compile_definitions(kyv-engine-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  # The capture tests' fake capture manager and test state machine.
  target_include_directories(kyv-engine-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/capture/tests)
endif()
