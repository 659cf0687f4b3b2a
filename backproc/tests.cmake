# Tests of the background engine: jobs through PostProcEngine with the real
# plug-ins (the super-night and super-resolution libraries found by
# LD_LIBRARY_PATH), job tracking and cancels, confined job paths.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-backproc-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/PostProcTestSupport.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/ProcessJobTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/JobTrackingTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/JobPathTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/JobDescriptionReaderTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/JobBlockTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/BackprocRunTest.cpp
    LIBS kyv-backproc kyv_turbojpeg kyvalg-base kyvalg-blurfx kyvalg-refine kyvalg-arcnight kyvalg-stamp kyvalg-morphosr
         kyv-test-support kyv_rapidjson
    THREADED)
  target_include_directories(kyv-backproc-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(kyv-backproc-tests PRIVATE KYV_BACKPROC_RUN="$<TARGET_FILE:kyv-backproc-run>")
  add_dependencies(kyv-backproc-tests kyv-backproc-run)
  set_property(TEST kyv-backproc-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:arcsoft_supernight>:$<TARGET_FILE_DIR:morpho_super_resolution>")
endif()
