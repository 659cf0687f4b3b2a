# Tests of the contract library. The run-time loader keeps process-wide state,
# so each of its cases runs in an executable of its own, once (SINGLE_RUN).

kyv_add_test(kyvalg-base-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KyvAlgNameTablesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KyvAlgorithmWrapperBaseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KyvAlgorithmWrapperTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KyvAlgParametersBaseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KyvDepthRenderFlowTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KyvLibLoaderNameTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Kyv_AnalysisTest.cpp
  LIBS kyvalg-base kyvalg-test-support
  THREADED)

# The frame-averaging plug-in, a loadable module opened only by file name.
kyv_add_algorithm_plugin(kyvalg-testmerge MODULE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/testmerge/KyvTestMergeWrapper.cpp)
target_include_directories(kyvalg-testmerge PUBLIC ${CMAKE_CURRENT_LIST_DIR}/testmerge)

function(kyvalg_add_module_test name source)
  kyv_add_test(${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${source} LIBS kyvalg-base kyvalg-test-support ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/testmerge)
  target_compile_definitions(${name} PRIVATE
    KYV_TEST_MERGE_PLUGIN="$<TARGET_FILE:kyvalg-testmerge>")
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(${name} kyvalg-testmerge)
endfunction()

kyvalg_add_module_test(kyvalg-base-plugin-tests KyvTestMergePluginTest.cpp THREADED)
kyvalg_add_module_test(kyvalg-base-libconcurrent-tests KyvLibConcurrentTest.cpp THREADED)
kyvalg_add_module_test(kyvalg-base-libmissing-tests KyvLibMissingTest.cpp SINGLE_RUN)
kyvalg_add_module_test(kyvalg-base-librename-tests KyvLibRenameTest.cpp SINGLE_RUN)

# A depth-of-field library without dump_yuv, found through LD_LIBRARY_PATH
# ahead of any other library of that name.
add_library(kyvalg-test-fakedof MODULE ${CMAKE_CURRENT_LIST_DIR}/fakedof/FakeQuorinDoF.cpp)
target_link_libraries(kyvalg-test-fakedof PRIVATE kyvalg-base)
set_target_properties(kyvalg-test-fakedof PROPERTIES
  OUTPUT_NAME QuorinDoF
  PREFIX lib
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fakedof)
kyvalg_add_module_test(kyvalg-base-dofloader-tests KyvLibQuorinDofTest.cpp SINGLE_RUN)
add_dependencies(kyvalg-base-dofloader-tests kyvalg-test-fakedof)
set_property(TEST kyvalg-base-dofloader-tests APPEND PROPERTY ENVIRONMENT
  "LD_LIBRARY_PATH=${CMAKE_CURRENT_BINARY_DIR}/fakedof")

# The OpenCL loader over the system's library (pocl's CPU device here), and
# against a library without clReleaseContext found through LD_LIBRARY_PATH.
kyv_add_test(kyvalg-base-opencl-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KyvOpenClLibTest.cpp
  LIBS kyvalg-base kyvalg-test-support
  SINGLE_RUN)
add_library(kyvalg-test-fakeopencl MODULE ${CMAKE_CURRENT_LIST_DIR}/fakeopencl/FakeOpenCl.c)
set_target_properties(kyvalg-test-fakeopencl PROPERTIES
  OUTPUT_NAME OpenCL
  PREFIX lib
  SUFFIX .so.1
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fakeopencl)
kyvalg_add_module_test(kyvalg-base-openclmissing-tests KyvOpenClLibMissingTest.cpp SINGLE_RUN)
add_dependencies(kyvalg-base-openclmissing-tests kyvalg-test-fakeopencl)
set_property(TEST kyvalg-base-openclmissing-tests APPEND PROPERTY ENVIRONMENT
  "LD_LIBRARY_PATH=${CMAKE_CURRENT_BINARY_DIR}/fakeopencl")
