# Build helpers shared by every directory of the project.

function(kyv_setup_toolchain_flags)
  add_compile_options(-Wall -Wextra)
  # Plug-in makers are found by name (C linkage) and return a strong pointer:
  # both sides are C++, which clang's warning about C callers does not know.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-Wno-return-type-c-linkage)
  endif()
  if(KYV_WERROR)
    add_compile_options(-Werror)
  endif()
  if(KYV_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # RapidJSON 1.1 offsets a null pointer inside its parse stack on the first
    # parse; clang's pointer-overflow check reports it (gcc's does not).
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      add_compile_options(-fno-sanitize=pointer-overflow)
    endif()
  elseif(KYV_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  elseif(NOT KYV_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KYV_SANITIZE must be empty, address or thread")
  endif()
  # Source-based coverage (clang only): every process writes its counts where
  # LLVM_PROFILE_FILE says, one file per instrumented module (the executable
  # and each shared library, the plug-ins opened by name included); llvm-cov
  # maps them back to the sources (scripts/sweep-coverage).
  if(KYV_COVERAGE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      message(FATAL_ERROR "KYV_COVERAGE needs clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
    add_link_options(-fprofile-instr-generate)
  endif()
  # Sanitizer builds run tests, not benchmarks: -O1 -g1 finds the same faults,
  # keeps usable stacks and compiles in about 60% of the time of -O2 -g.
  if(NOT KYV_SANITIZE STREQUAL "")
    add_compile_options($<$<CONFIG:RelWithDebInfo>:-O1> $<$<CONFIG:RelWithDebInfo>:-g1>)
  endif()
  # lld links the shared libraries and the many test executables in about
  # half the time of the default linker.
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld KYV_HAVE_LLD)
  if(KYV_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
  # The compiler cache: one folder outside the clone (KYV_CCACHE_DIR, from
  # CCACHE_DIR when it is set at the first configure, else
  # ${XDG_CACHE_HOME:-~/.cache}/kyv-ccache) and paths taken relative to the
  # clone, so that every build of it (the quick start, scripts/test, CI) and a
  # later clone on the same machine hit what another compiled. The cache's
  # size limit stays ccache's own (CCACHE_MAXSIZE when it is set).
  find_program(KYV_CCACHE ccache)
  if(KYV_CCACHE)
    if(NOT "$ENV{CCACHE_DIR}" STREQUAL "")
      set(ccache_dir "$ENV{CCACHE_DIR}")
    elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
      set(ccache_dir "$ENV{XDG_CACHE_HOME}/kyv-ccache")
    else()
      set(ccache_dir "$ENV{HOME}/.cache/kyv-ccache")
    endif()
    set(KYV_CCACHE_DIR "${ccache_dir}" CACHE PATH "The compiler cache's folder")
    set(launcher ${CMAKE_COMMAND} -E env "CCACHE_DIR=${KYV_CCACHE_DIR}" "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
      CCACHE_NOHASHDIR=1 ${KYV_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
  endif()
endfunction()

# kyv_add_test(<name> SOURCES <files...> LIBS <targets...> [THREADED] [SINGLE_RUN]
#              [COMPUTED_FIXTURES] [LABELS <labels...>])
# One GoogleTest executable registered with CTest as one test. THREADED marks
# the suites that also run under ThreadSanitizer in CI (label "threaded").
# scripts/test runs every suite in shuffled order three times over
# (GTEST_SHUFFLE, GTEST_REPEAT); SINGLE_RUN marks an executable that holds one
# process-wide case by design (a library loaded once per process), which
# runs once. COMPUTED_FIXTURES: see the optimisation level below.
function(kyv_add_test name)
  if(NOT KYV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "THREADED;SINGLE_RUN;COMPUTED_FIXTURES" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # The test files of one executable compile as one unit (KYV_UNITY_TESTS,
  # KYV_UNITY_BATCH_SIZE files at most; 0, the default, puts all of them
  # together): the GoogleTest and project headers they share are parsed and
  # instantiated once, which takes about 40% off compiling an executable of
  # several files. Names at file scope, in anonymous namespaces too, must
  # therefore differ between the files of one executable; a file's log tag is
  # undefined after it. -DKYV_UNITY_TESTS=OFF compiles each file on its own.
  if(KYV_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${KYV_UNITY_BATCH_SIZE}
      UNITY_BUILD_CODE_AFTER_INCLUDE "#undef LOG_TAG")
  endif()
  # In the sanitizer variants the test files compile without optimisation:
  # most of their compile time was the optimiser going through GoogleTest's
  # expanded assertions (-O0 halves it), and the sanitizers check test code
  # as well at -O0. The libraries under test keep -O1.
  # COMPUTED_FIXTURES: the test files compute their inputs pixel by pixel
  # (blurred, shifted, noisy frames); at -O0 that took most of the suite's run
  # time, so they keep -O1 like the libraries (a few seconds more to compile,
  # checked by the sanitizers all the same).
  if(NOT KYV_SANITIZE STREQUAL "" AND NOT T_COMPUTED_FIXTURES)
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O0>)
  endif()
  set(labels ${T_LABELS})
  if(T_THREADED)
    list(APPEND labels threaded)
    set_property(GLOBAL APPEND PROPERTY KYV_THREADED_TESTS ${name})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(environment "KYV_TEST_TMPDIR=${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp")
  if(T_SINGLE_RUN)
    list(APPEND environment "GTEST_REPEAT=1")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600
    ENVIRONMENT "${environment}")
endfunction()

# kyv_unity_library(<target>): in the sanitizer variants (KYV_UNITY_LIBRARIES)
# the target's sources compile in units of up to KYV_UNITY_LIBRARY_BATCH_SIZE
# files of one directory: the headers a directory's sources share are parsed,
# and their inline functions and templates instantiated and optimised, once per
# unit instead of once per file. Names at file scope (anonymous namespaces,
# statics, macros) must therefore differ between the sources of one directory;
# a file's log tag is undefined after it. A source that cannot join is marked
# SKIP_UNITY_BUILD_INCLUSION and compiles on its own. The release variant
# compiles each source on its own: a missing include, in a source or in the
# header its source includes first (kyv_add_header_check), shows there. Call it
# in the directory that adds the sources, after all of them.
function(kyv_unity_library target)
  if(KYV_SANITIZE STREQUAL "" OR NOT KYV_UNITY_LIBRARIES)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  foreach(src ${sources})
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(skip OR NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${target_dir})
    get_filename_component(dir ${path} DIRECTORY)
    file(RELATIVE_PATH dir ${target_dir} ${dir})
    string(MAKE_C_IDENTIFIER "${dir}" id)
    if(NOT DEFINED count_${id})
      set(count_${id} 0)
    endif()
    math(EXPR batch "${count_${id}} / ${KYV_UNITY_LIBRARY_BATCH_SIZE}")
    math(EXPR count_${id} "${count_${id}} + 1")
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP "${id}_${batch}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP
    UNITY_BUILD_CODE_AFTER_INCLUDE "#undef LOG_TAG")
endfunction()

# kyv_add_bench(<name> SOURCES <files...> LIBS <targets...>): a Google Benchmark
# program; never registered with CTest.
function(kyv_add_bench name)
  if(NOT KYV_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  # A sanitizer variant compiles the benchmarks only to catch a break in
  # them; they are never run there, so they build without optimisation.
  if(NOT KYV_SANITIZE STREQUAL "")
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O0>)
  endif()
endfunction()

# kyv_add_header_check(<name> <include dir> LIBS <targets...>
#                      [HEADERS <headers...>]): compiles every public header of
# a library (or the HEADERS named, relative to the include directory) on its
# own, twice over for its include guard, so that each one includes what it
# uses. A header X.h with "#pragma once" that its own source X.cpp (anywhere
# below the include directory's parent) includes first is already compiled on
# its own by that source, so only the others (header-only classes, records,
# interfaces) get a unit here; which source includes what first is read when
# CMake configures. Only the front end's verdict matters, so the checks build
# without sanitizers, optimisation or debug information, in the first variant
# only (KYV_HEADER_CHECKS).
function(kyv_add_header_check name incdir)
  if(NOT KYV_BUILD_TESTS)
    return()
  endif()
  if(NOT KYV_HEADER_CHECKS)
    return()
  endif()
  cmake_parse_arguments(H "" "" "LIBS;HEADERS" ${ARGN})
  if(H_HEADERS)
    set(headers ${H_HEADERS})
  else()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${incdir} ${incdir}/*.h)
  endif()
  get_filename_component(root ${incdir} DIRECTORY)
  file(GLOB_RECURSE own_sources CONFIGURE_DEPENDS ${root}/*.cpp)
  set(sources)
  foreach(h ${headers})
    _kyv_header_compiled_first(${incdir} ${h} "${own_sources}" proven)
    if(proven)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER ${h} id)
    set(src ${CMAKE_CURRENT_BINARY_DIR}/${name}/${id}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "#include \"${h}\"\n#include \"${h}\"\n")
    list(APPEND sources ${src})
  endforeach()
  if(sources)
    add_library(${name} OBJECT ${sources})
    target_link_libraries(${name} PRIVATE ${H_LIBS})
    set(options -Wall -Wextra -O0 -g0)
    if(KYV_WERROR)
      list(APPEND options -Werror)
    endif()
    set_property(TARGET ${name} PROPERTY COMPILE_OPTIONS ${options})
  endif()
endfunction()

# _kyv_header_compiled_first(<include dir> <header> <sources> <out>): <out> is
# TRUE when <header> (found below <include dir>) holds "#pragma once" and one of
# <sources> named after it (X.cpp for X.h) includes it before anything else.
function(_kyv_header_compiled_first incdir h candidates out)
  set(${out} FALSE PARENT_SCOPE)
  if(NOT EXISTS ${incdir}/${h})
    return()
  endif()
  file(STRINGS ${incdir}/${h} once REGEX "^[ \t]*#[ \t]*pragma[ \t]+once" LIMIT_COUNT 1)
  if(NOT once)
    return()
  endif()
  get_filename_component(stem ${h} NAME_WLE)
  foreach(src ${candidates})
    get_filename_component(src_name ${src} NAME)
    if(NOT src_name STREQUAL "${stem}.cpp")
      continue()
    endif()
    file(STRINGS ${src} first REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]" LIMIT_COUNT 1)
    if(first MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]" AND CMAKE_MATCH_1 STREQUAL h)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()
