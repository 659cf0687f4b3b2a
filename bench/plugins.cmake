# The blur, refiner and composition plug-ins at 12 MP against the library
# calls that do comparable work in the same run.
kyv_add_bench(kyv-bench-plugins
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugins/PluginsBench.cpp
  LIBS kyvalg-blurfx kyvalg-refine kyvalg-framing kyv_libyuv)
