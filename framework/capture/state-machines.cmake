# Capture state machines over the state-machine base: the base's frame
# checks, best-frame choice, best-effort retry and frame sharing, and the
# single-frame features (normal, blur, enhance normal, on demand, auto capture),
# and the small steps several features share.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFeatureSteps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvStateMachineFrameChecks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvStateMachineCollection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvStateMachineBestEffort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvStateMachineFilterSetup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineNormal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineBlur.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineEnhanceNormal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineNormalOnDemand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineAutoCapture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineBaseDepthRender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineDepthRender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineZslDepthRender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineBSDepthRender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineBracketBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvDynamicRangeVotePause.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineHDR.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineSuperNight.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-capture-sm-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineFrameChecksTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineNormalTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineEnhanceNormalTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineBracketTest.cpp
    LIBS kyv kyv-test-support)
  target_include_directories(kyv-capture-sm-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/core/tests/config)
  target_compile_definitions(kyv-capture-sm-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")

  # The dual-camera depth captures over their adapters' own records.
  kyv_add_test(kyv-depth-sm-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineDepthRenderTest.cpp
    LIBS kyv kyv-host kyv-test-support)
  target_include_directories(kyv-depth-sm-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/core/tests/config
    ${PROJECT_SOURCE_DIR}/framework/engine/tests
    ${PROJECT_SOURCE_DIR}/framework/collection/tests
    ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(kyv-depth-sm-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
