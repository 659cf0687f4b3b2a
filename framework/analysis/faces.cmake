# Face utilities: the face records, the engine's face utilities with their
# three variants and the MediaTek face-record parser.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFaceUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMetadataOnlyFaceUtil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMetadataPlusOfflineFaceUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvOfflineOnlyFaceUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMTKFaceDataParsing.cpp)

kyv_add_test(kyv-face-utils-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvFaceUtilsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvFaceUtilsVariantsTest.cpp
  LIBS kyv kyv-test-support
  THREADED)
if(TARGET kyv-face-utils-tests)
  target_compile_definitions(kyv-face-utils-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
if(TARGET kyv-face-utils-tests)
  # The frame path of the offline variants opens the offline face-detection library by name.
  set_property(TEST kyv-face-utils-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:kyv-qc-fd-offline>" "OPENCV_OPENCL_RUNTIME=disabled")
endif()
