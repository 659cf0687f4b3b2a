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

# The FotoNation beauty and the relighting captures at 12 MP with one
# 1000 x 1000 face (the portrait fixture scaled), each beside the frame copy
# and the calls its substitute library makes. The plug-ins open their
# libraries by bare file name: run with
# LD_LIBRARY_PATH=<build>/platform/vendor/fotonation:<build>/platform/vendor/megvii.
kyv_add_bench(kyv-bench-fnbeauty
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/beauty/FotonationBeautyBench.cpp
  LIBS kyvalg-fnbeauty FNVfbEngineHAL_headers kyv-skinretouch kyv-facefind kyv-base)
kyv_add_bench(kyv-bench-relight
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/beauty/RelightingBench.cpp
  LIBS kyvalg-relight kyv-facefind kyv-base)
foreach(b kyv-bench-fnbeauty kyv-bench-relight)
  if(TARGET ${b})
    # The portrait fixture is read with the tests' PGM reader.
    target_include_directories(${b} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/beauty
      ${PROJECT_SOURCE_DIR}/platform/testsupport/include)
    target_compile_definitions(${b} PRIVATE
      KYV_PORTRAIT_LUMA="${PROJECT_SOURCE_DIR}/platform/vendor/facefind/tests/data/astronaut-luma-256.pgm")
  endif()
endforeach()
if(TARGET kyv-bench-fnbeauty)
  add_dependencies(kyv-bench-fnbeauty FNVfbEngineHAL)
  add_dependencies(kyv-bench-relight MegviiHum)
endif()
