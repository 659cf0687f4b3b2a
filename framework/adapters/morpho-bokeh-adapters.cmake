# The single-camera bokeh adapters over the defocus engine's function table:
# the preview segmentation (41, background analysis), the preview render
# (42), the bokeh and depth captures (43, 44).
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMorphoBokehConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMorphoBokehConfigPreviewBG.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMorphoBokehConfigCapture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMorphoBokehConfigBokehCapture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMorphoBokehConfigDepthCapture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMorphoBokehRenderConfig.cpp)

if(KYV_BUILD_TESTS)
  # Over a table of fakes, and over the engine library itself.
  kyv_add_test(kyv-morpho-bokeh-adapters-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMorphoBokehConfigTest.cpp
    LIBS kyv kyv-test-support
    THREADED)
  add_dependencies(kyv-morpho-bokeh-adapters-tests morpho_defocus)
  target_compile_definitions(kyv-morpho-bokeh-adapters-tests PRIVATE
    KYV_PORTRAIT_LUMA="${PROJECT_SOURCE_DIR}/platform/vendor/facefind/tests/data/astronaut-luma-256.pgm")
  set_property(TEST kyv-morpho-bokeh-adapters-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:morpho_defocus>" "OPENCV_OPENCL_RUNTIME=disabled")
endif()
