# End-to-end tests of a shot's APP6 metadata blocks (frame history, pixel
# block, metadata-history blob) on the simulated host, read back with the
# host's reader.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-metadata-shot-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMetadataBlocksShotTest.cpp
    LIBS kyv kyv-host kyv_turbojpeg kyv-test-support
    THREADED)
  if(TARGET kyv-metadata-shot-tests)
    target_compile_definitions(kyv-metadata-shot-tests PRIVATE
      KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
    target_include_directories(kyv-metadata-shot-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  endif()
endif()
