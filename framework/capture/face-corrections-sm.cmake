# The corrections on faces: the flash shot, its red-eye correction and blink avoidance.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFlashFrameSelection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineFlash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineRedEyeCorrection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineBlinkAvoidance.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-face-corrections-sm-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineFlashTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineBlinkAvoidanceTest.cpp
    LIBS kyv kyv-test-support)
  target_include_directories(kyv-face-corrections-sm-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/core/tests/config
    ${PROJECT_SOURCE_DIR}/framework/collection/tests
    ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(kyv-face-corrections-sm-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
