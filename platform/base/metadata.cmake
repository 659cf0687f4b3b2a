# Camera metadata, maker-note tags, metadata blocks, vendor data (with its
# placing in a JPEG), the CRC-32 of the metadata-history blob and capabilities.
target_link_libraries(kyv-base PUBLIC kyv_rapidjson)
target_sources(kyv-base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvCameraTags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvVendorTagId.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvCameraMetadata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvCameraMetadataJson.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvByteBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvTagBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvVendorData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvVendorDataReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvJpegVendorData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvCrc32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvCapabilities.cpp)

kyv_add_test(kyv-base-metadata-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvCameraMetadataTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvVendorDataTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvCapabilitiesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvCrc32Test.cpp
  LIBS kyv-base kyv-test-support
  THREADED)
if(TARGET kyv-base-metadata-tests)
  target_compile_definitions(kyv-base-metadata-tests PRIVATE
    KYV_BASE_TEST_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/tests/data")
endif()
