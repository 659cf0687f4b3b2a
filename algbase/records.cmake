# Shared algorithm configuration records of the contract library: real-time
# bokeh (and its BS variant), ArcSoft and FotoNation beauty, AI scene base, depth parameters, camera reprocess
# information, and the helpers they share.
target_sources(kyvalg-base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvJsonNodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Kyv_RtBokeh_Config_t.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Kyv_RtBokeh_BS_Config_t.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Kyv_BeautyConfigBase_t.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Kyv_BeautyShotConfig_Vndr3_t.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Kyv_FNBeautyShotConfig_t.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Kyv_AISD_config_t.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/CamReprocessInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/Kyv_DepthParams_t.cpp)

kyv_add_test(kyvalg-base-records-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvJsonNodesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvRtBokehConfigTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvBeautyShotConfigTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvFNBeautyShotConfigTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvAisdConfigTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/records/KyvDepthParamsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/records/CamReprocessInfoTest.cpp
  LIBS kyvalg-base kyv-test-support)
