# The foreground analysis: KyvFgAnalysis, owned by the foreground-analysis
# thread, runs the foreground adapters (frame statistics, DRSD, device and
# subject motion, camera sensor detection) on every complete preview frame and
# decides smile captures.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFgAnalysis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFgAnalysisAutoCapture.cpp)

kyv_add_test(kyv-fg-analysis-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvFgAnalysisTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvFgAnalysisAutoCaptureTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvFgAnalysisSceneTest.cpp
  LIBS kyv kyv-host kyv-test-support
  THREADED)
if(TARGET kyv-fg-analysis-tests)
  target_compile_definitions(kyv-fg-analysis-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  target_include_directories(kyv-fg-analysis-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/engine/tests)
endif()
