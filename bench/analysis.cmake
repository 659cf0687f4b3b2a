# The analysis plug-ins per frame (frame statistics, DRSD, device motion,
# subject motion with the vectorised and the reference SAD) next to memcpy of
# the luma plane, at two analysis-image sizes.
kyv_add_bench(kyv-bench-analysis
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/analysis/AnalysisPluginsBench.cpp
  LIBS kyvalg-framestat kyvalg-drsd kyvalg-motionscore)
if(TARGET kyv-bench-analysis)
  # The synthetic luma sequences of the subject-motion tests.
  target_include_directories(kyv-bench-analysis PRIVATE ${PROJECT_SOURCE_DIR}/plugins/kyvalg-motionscore/tests)
endif()
