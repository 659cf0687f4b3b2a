# Configuration records of the main library: the state-machine, scene
# classifier, full-frame, auto-capture, face-utility, flash, model,
# preview-queue, training, location, CDS, mode, focus, JPEG and debug
# sections, and the algorithm records read only here (BS depth effect,
# blink avoidance). The shared records come from the contract library.
target_link_libraries(kyv PUBLIC kyvalg-base)

set(KYV_CONFIG_RECORDS
  Kyv_Location_t
  Kyv_StateMachine_config_t
  Kyv_sceneClassifier_config_t
  Kyv_fullFrame_config_t
  KyvAutoCaptureParameters
  Kyv_FaceUtils_config_t
  KyvFlashParameters
  KyvModelParameters
  Kyv_PreviewQueue_config_t
  KyvMLrnParameters
  KyvLocationParameters
  KyvCdsParameters
  Kyv_Mode_config_t
  Kyv_Focus_config_t
  Kyv_Jpeg_config_t
  Kyv_DebugParams_config_t
  Kyv_BSDepthEffectConfig_t
  Kyv_BlinkAvoidance_config_t)
foreach(record ${KYV_CONFIG_RECORDS})
  target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/${record}.cpp)
endforeach()

if(KYV_BUILD_TESTS)
  # Each header of these records compiles on its own.
  list(TRANSFORM KYV_CONFIG_RECORDS APPEND .h OUTPUT_VARIABLE KYV_CONFIG_RECORD_HEADERS)
  kyv_add_header_check(kyv-config-records-headers ${CMAKE_CURRENT_LIST_DIR}/include LIBS kyv
    HEADERS ${KYV_CONFIG_RECORD_HEADERS} Kyv_CaptureRequest_t.h)

  kyv_add_test(kyv-core-records-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvStateMachineConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvStateMachineBracketsTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvSceneClassifierConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvFullFrameConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvAutoCaptureParametersTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvFaceUtilsConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvFlashParametersTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvModelParametersTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvPreviewQueueConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvMLrnParametersTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvLocationParametersTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvCdsParametersTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvModeConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvFocusConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvJpegConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvDebugParamsConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvRtBokehBsConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvBSDepthEffectConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvBlinkAvoidanceConfigTest.cpp
    LIBS kyv kyv-test-support
    THREADED)
  target_include_directories(kyv-core-records-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/records)
endif()
