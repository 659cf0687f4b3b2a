# Long runs of the engine on the simulated host: lifecycle cycles with
# snapshots, cancels and events posted from two threads, a thousand
# snapshots of mixed scenes, stereo, night, HDR and depth jobs cancelled
# at random instants while their sessions close, and stereo jobs whose
# reprocess requests the host loses while cancels race the failures (fewer
# rounds under the sanitizers). Several seconds each: labelled slow; CI runs them, the
# threaded form under TSan too. The cancel-and-close jobs run their
# plug-ins: the libraries the engine opens by file name for those scenes are
# on the suite's library path, as on the device.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-engine-stress-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvEngineStressTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED SINGLE_RUN LABELS slow)
  target_include_directories(kyv-engine-stress-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  if(KYV_SANITIZE STREQUAL "")
    set(sanitized 0)
  else()
    set(sanitized 1)
  endif()
  target_compile_definitions(kyv-engine-stress-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_TEST_SANITIZED=${sanitized})
  set(stress_libraries kyvalg-qcddm kyvalg-bsbokeh arcsoft_dcir arcsoft_supernight mpbase morpho_image_refiner
    kyvalg-morphodis quorindof)
  add_dependencies(kyv-engine-stress-tests ${stress_libraries})
  set(stress_library_path)
  foreach(library ${stress_libraries})
    list(APPEND stress_library_path "$<TARGET_FILE_DIR:${library}>")
  endforeach()
  list(JOIN stress_library_path ":" stress_library_path)
  set_property(TEST kyv-engine-stress-tests APPEND PROPERTY ENVIRONMENT "LD_LIBRARY_PATH=${stress_library_path}")
endif()
