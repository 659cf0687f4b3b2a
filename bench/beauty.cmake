# The ArcSoft beauty capture at 12 MP with one 1000 x 1000 face, beside the
# frame copy and the skin retouch calls it makes. The plug-in opens
# libarcsoft_beautyshot.so by its bare file name: run with
# LD_LIBRARY_PATH=<build>/platform/vendor/arcsoft.
kyv_add_bench(kyv-bench-beauty
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/beauty/BeautyBench.cpp
  LIBS kyvalg-arcbeauty kyv-skinretouch kyv-base)
if(TARGET kyv-bench-beauty)
  add_dependencies(kyv-bench-beauty arcsoft_beautyshot)
endif()
