# libFuzzer target of the background engine: job descriptions through the
# parse, the algorithm table and every element's reading. Built with the
# other fuzz targets (KYV_FUZZ, clang only) in the ASan variant; scripts/fuzz
# --target backproc runs it.
if(KYV_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The readers live in the engine and in the five plug-ins' parameter
  # classes; the plug-ins are defined after this directory, hence the deferral.
  function(kyv_backproc_fuzz_instrument)
    foreach(target kyv-backproc kyvalg-base kyvalg-blurfx kyvalg-refine kyvalg-arcnight kyvalg-stamp kyvalg-morphosr)
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kyv_backproc_fuzz_instrument)
  add_executable(kyv-backproc-fuzz ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz/KyvBackprocFuzz.cpp)
  target_compile_options(kyv-backproc-fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(kyv-backproc-fuzz PRIVATE -fsanitize=fuzzer)
  target_include_directories(kyv-backproc-fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
  target_link_libraries(kyv-backproc-fuzz PRIVATE kyv-backproc kyvalg-base kyv_rapidjson)
endif()
