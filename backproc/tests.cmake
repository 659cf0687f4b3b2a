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
  # scripts/job-sweep itself, over a stand-in for kyv-backproc-run: the
  # files a description names, sanitizer reports by location, refusals that
  # name their key, jobs that do not end once, resume.
  add_test(NAME kyv-job-sweep-script-tests COMMAND ${PROJECT_SOURCE_DIR}/scripts/tests/job_sweep_test.py)
  # The job sweep's sample over this build's kyv-backproc-run: the float
  # parameters of the super night, the refiner and the super resolution, and
  # a few integers of the others (thread count, blur radius, watermark size
  # and turn), beyond the int range (3e9, -3e9, 2^31, 1e18). In the sanitizer
  # build each job runs under ASan and UBSan, where a float converted out of
  # an integer's range stops it. Some 40 jobs: well under a minute.
  add_test(NAME kyv-job-sweep-sample
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/job-sweep --build ${PROJECT_BINARY_DIR} --values=3e9,-3e9,2^31,1e18
      --jobs 2 --keys
      "^algorithms/[0-9]+/parameters/(luxAvg|totalGain|zoomRatio|mDoUnsharpFactor|mZoomRatio|mWorkingThreads|radius|watermarkWidth|orientation)$")
  set_tests_properties(kyv-job-sweep-sample PROPERTIES TIMEOUT 600 LABELS sweep-sample)
endif()
