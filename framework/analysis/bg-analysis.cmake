# The background analysis: KyvBgAnalysis, owned by the background-analysis
# thread, builds the periodic background adapters (barcode, age and gender,
# background faces, preview-bokeh segmentation, AI scene), runs each at its
# own period and keeps one result object per adapter.
target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvBgAnalysis.cpp)

kyv_add_test(kyv-bg-analysis-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvBgAnalysisTest.cpp
  LIBS kyv kyv-test-support
  THREADED)
