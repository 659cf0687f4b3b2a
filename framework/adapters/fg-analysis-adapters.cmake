# The foreground analysis adapters (frame statistics, DRSD, device motion,
# subject motion, camera sensor detection) over the linked analysis plug-ins,
# and the results-carrying analysis adapter template.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFrameStatConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvQuorinDRSDConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvDeviceMotionConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSubjectMotionConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvCameraSensorDetect.cpp)

kyv_add_test(kyv-fg-adapters-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAnalysisAlgConfigTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvFgAdaptersTest.cpp
  LIBS kyv kyv-host kyv-test-support
  THREADED)
if(TARGET kyv-fg-adapters-tests)
  target_compile_definitions(kyv-fg-adapters-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  target_include_directories(kyv-fg-adapters-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/engine/tests)
endif()
