# The preview adapters of the dual-camera real-time bokeh: the real-time
# bokeh (29), the ArcSoft refocus preview (30) and the BS real-time bokeh
# (31), over their linked plug-ins; the preview factory builds them.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgRTBokehConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgRefocusPreviewConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgBSRTBokehConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgStreamQueries.cpp)
target_link_libraries(kyv PUBLIC kyvalg-rtbokeh kyvalg-bsbokehrt)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-preview-bokeh-adapters-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvPreviewBokehAdaptersTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  target_include_directories(kyv-preview-bokeh-adapters-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/engine/tests
    ${PROJECT_SOURCE_DIR}/framework/capture/tests)
  target_compile_definitions(kyv-preview-bokeh-adapters-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
