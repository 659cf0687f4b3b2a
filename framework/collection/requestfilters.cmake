# Request filters: the base with its request records, matching pipeline,
# exposure readout and builders (KyvRequestFilterBase, Kyv_request_t), and the
# feature filters built on it.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/Kyv_request_t.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterNormal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Kyv_EN_request_t.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterEnhanceNormal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterNormalOnDemand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterBestEffort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterAutoCapture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterZodArize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterFlash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterRec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterBlinkAvoidance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterDepthRender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterDual.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterZslDepthRender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterExposureBracket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterHDR.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvRequestFilterSuperNight.cpp)

kyv_add_test(kyv-request-filter-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterBaseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterNormalTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterEnhanceNormalTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterNormalOnDemandTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterBestEffortTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterAutoCaptureTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterZodArizeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterFlashTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterRecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterBlinkAvoidanceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterDepthRenderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterDualTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterHDRTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRequestFilterSuperNightTest.cpp
  LIBS kyv kyv-test-support)
if(TARGET kyv-request-filter-tests)
  target_compile_definitions(kyv-request-filter-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
