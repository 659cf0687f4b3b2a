# The corrections on faces: the flash shot, its red-eye correction and blink avoidance.
target_sources(kyv PRIVATE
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

if(KYV_BUILD_TESTS)
  # The flash shot with its red-eye correction and the NORMAL job's blink
  # avoidance on the simulated host.
  kyv_add_test(kyv-face-corrections-job-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvFaceCorrectionsJobTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  target_include_directories(kyv-face-corrections-job-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/engine/tests
    ${PROJECT_SOURCE_DIR}/framework/analysis/tests)
  target_compile_definitions(kyv-face-corrections-job-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
