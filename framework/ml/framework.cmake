# The machine-learning framework: its thread, the scheduler, the model base,
# the model requests and RPC jobs.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/Kyv_Model_t.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlModelBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlFramework.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlInferenceGeometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlNnApiBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlNnApiSnpe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlFrameworkThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlModelWrapperParams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlModelWrapperBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlModelInception.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlModelSsdMobilenet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlModelHandsSsd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMlModelGestureMV1.cpp)

kyv_add_test(kyv-ml-framework-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMlFrameworkTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMlInferenceGeometryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMlModelRecordsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMlModelWrapperBaseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMlModelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMlNnApiTest.cpp
  LIBS kyv kyv-host kyv-test-support
  THREADED)

# End to end through the engine's events on the simulated host, with the
# network runtime library opened by file name and the build's model folders.
if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-ml-e2e-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMlEndToEndTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  target_compile_definitions(kyv-ml-e2e-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_MODELS_DIR="${CMAKE_BINARY_DIR}/models"
    KYV_HELDOUT_DIGITS="${PROJECT_SOURCE_DIR}/platform/vendor/kyvalg-qcsnpe/models/inception-v3/heldout.txt")
  target_include_directories(kyv-ml-e2e-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/engine/tests)
  target_link_libraries(kyv-ml-e2e-tests PRIVATE PNG::PNG)
  add_dependencies(kyv-ml-e2e-tests kyvalg-qcsnpe kyv-models)
  # The face detector's cases (seconds a run under the sanitizers, on a
  # busy machine many more) run as suites of their own, one case each, so
  # that every suite stays well inside its timeout; kyv-ml-e2e-tests runs
  # the other cases.
  set_property(TEST kyv-ml-e2e-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:kyvalg-qcsnpe>" "OPENCV_OPENCL_RUNTIME=disabled"
    "GTEST_FILTER=-Orientations/KyvMlFaceDetectorTest.*")
  foreach(case Portrait90 Portrait0 Portrait180 Portrait270 Chart90)
    string(TOLOWER "${case}" suffix)
    add_test(NAME kyv-ml-e2e-face-tests-${suffix} COMMAND kyv-ml-e2e-tests
      --gtest_filter=Orientations/KyvMlFaceDetectorTest.*/${case})
    set_tests_properties(kyv-ml-e2e-face-tests-${suffix} PROPERTIES LABELS threaded TIMEOUT 600
      ENVIRONMENT "KYV_TEST_TMPDIR=${CMAKE_CURRENT_BINARY_DIR}/kyv-ml-e2e-face-tests-${suffix}.tmp;LD_LIBRARY_PATH=$<TARGET_FILE_DIR:kyvalg-qcsnpe>;OPENCV_OPENCL_RUNTIME=disabled")
  endforeach()
endif()
