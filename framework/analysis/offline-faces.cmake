# Offline faces: the offline face-detection adapter and its on-demand run
# (used by the offline face utilities), and the background face analysis
# that publishes offline faces under the metadata faces' ids.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvOfflineFaceDetectConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvOfflineFaceDetectOnDemand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvBgFaceAnalysis.cpp)

kyv_add_test(kyv-offline-faces-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvOfflineFaceDetectConfigTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvBgFaceAnalysisTest.cpp
  LIBS kyv kyv-test-support
  THREADED)
if(TARGET kyv-offline-faces-tests)
  find_package(PNG REQUIRED)
  target_link_libraries(kyv-offline-faces-tests PRIVATE PNG::PNG)
  target_compile_definitions(kyv-offline-faces-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  add_dependencies(kyv-offline-faces-tests kyv-qc-fd-offline)
  set_property(TEST kyv-offline-faces-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:kyv-qc-fd-offline>" "OPENCV_OPENCL_RUNTIME=disabled")
endif()
