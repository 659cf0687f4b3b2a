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
