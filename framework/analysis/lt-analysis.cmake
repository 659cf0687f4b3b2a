# The long-term analysis: KyvDataCollector (the engine's history of analysis
# records, filled by the ring-buffer thread while best-shot video is on) and
# KyvLtAnalysis, owned by the long-term analysis thread, which runs the
# best-shot-video adapter on each new record and each snapshot event.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvDataCollector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvLtAnalysis.cpp)

kyv_add_test(kyv-lt-analysis-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvDataCollectorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvLtAnalysisTest.cpp
  LIBS kyv kyv-host kyv-test-support
  THREADED)
if(TARGET kyv-lt-analysis-tests)
  target_compile_definitions(kyv-lt-analysis-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  target_include_directories(kyv-lt-analysis-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/engine/tests)
endif()
