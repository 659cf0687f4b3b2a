# Algorithm adapters: the base every adapter derives from (KyvAlgConfigBase:
# identity, links, frame lists, parent callbacks, the element of a background
# job description), the adapter template KyvAlgConfig<Config> and the loaders
# of the plug-ins opened by file name.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgConfigBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgConfigBaseContext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgConfigBaseFrames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgConfigBaseJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgLibLoaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgBlurFilterConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgImageRefinerConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgWatermarkConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvCompositionConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvOtpCalibrationTags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgDepthConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgDDMConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgBSDepthEffectConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgArcsoftBeautyConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgFotonationBeautyConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgRelightingConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgRelightingPreviewConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgSelectiveColorConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvVfbEngineHandle.cpp)
target_include_directories(kyv PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
# The beauty and relighting plug-ins are linked; the FotoNation capture
# engine kept by the engine is destroyed through the VFB library's method
# table (its header only: the library itself is opened by the plug-in).
target_link_libraries(kyv PUBLIC kyvalg-arcbeauty kyvalg-fnbeauty kyvalg-relight PRIVATE FNVfbEngineHAL_headers)

kyv_add_header_check(kyv-adapters-headers ${CMAKE_CURRENT_LIST_DIR}/include LIBS kyv)
# The depth-effect plug-in is opened by file name, never linked: only its
# interface header (the factory's and parameters' types, header-only) is
# read, by the library and by whoever includes the adapter's header.
target_include_directories(kyv PUBLIC ${PROJECT_SOURCE_DIR}/plugins/kyvalg-bsbokeh/include)

if(KYV_BUILD_TESTS)
  # Adapters over the test merge plug-in (a module opened by file name) and
  # over the linked effect plug-ins, on an engine over the simulated host.
  kyv_add_test(kyv-adapters-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgConfigBaseFramesTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgConfigBaseJobTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgBlurFilterConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgImageRefinerConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgWatermarkConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvCompositionConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgSelectiveColorConfigTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  target_include_directories(kyv-adapters-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/capture/tests
    ${PROJECT_SOURCE_DIR}/framework/engine/tests
    ${PROJECT_SOURCE_DIR}/algbase/tests/testmerge)
  target_compile_definitions(kyv-adapters-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_TEST_MERGE_PLUGIN="$<TARGET_FILE:kyvalg-testmerge>")
  target_link_libraries(kyv-adapters-tests PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(kyv-adapters-tests kyvalg-testmerge)

  # The calibration and lens tags of the depth adapters.
  kyv_add_test(kyv-depth-tags-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvOtpCalibrationTagsTest.cpp
    LIBS kyv kyv-test-support)

  # The beauty and relighting adapters over their plug-ins and our vendor
  # libraries, which the plug-ins open by bare file name. The relighting
  # capture core is made once per process: those cases run once, on their own.
  set(KYV_ADAPTER_VENDOR_ENV
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:arcsoft_beautyshot>:$<TARGET_FILE_DIR:FNVfbEngineHAL>:$<TARGET_FILE_DIR:MegviiHum>"
    "OPENCV_OPENCL_RUNTIME=disabled")
  kyv_add_test(kyv-adapters-beauty-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgArcsoftBeautyConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgFotonationBeautyConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvBeautyPreviewTest.cpp
    LIBS kyv kyv-host kyv-facefind kyv-test-support
    THREADED)
  kyv_add_test(kyv-adapters-relight-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgRelightingConfigTest.cpp
    LIBS kyv kyv-host kyv-facefind kyv-test-support
    THREADED SINGLE_RUN)
  foreach(t kyv-adapters-beauty-tests kyv-adapters-relight-tests)
    target_include_directories(${t} PRIVATE
      ${PROJECT_SOURCE_DIR}/framework/capture/tests
      ${PROJECT_SOURCE_DIR}/framework/engine/tests
      ${PROJECT_SOURCE_DIR}/algbase/tests/testmerge
      ${PROJECT_SOURCE_DIR}/plugins/kyvalg-relight/tests)
    target_compile_definitions(${t} PRIVATE
      KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
      KYV_TEST_MERGE_PLUGIN="$<TARGET_FILE:kyvalg-testmerge>"
      KYV_PORTRAIT_LUMA="${PROJECT_SOURCE_DIR}/platform/vendor/facefind/tests/data/astronaut-luma-256.pgm")
    target_link_libraries(${t} PRIVATE ${CMAKE_DL_LIBS})
    add_dependencies(${t} kyvalg-testmerge arcsoft_beautyshot FNVfbEngineHAL MegviiHum)
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT ${KYV_ADAPTER_VENDOR_ENV})
  endforeach()

  # The loaders keep process-wide state: their case runs once, on its own.
  kyv_add_test(kyv-adapters-loader-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgLibLoadersTest.cpp
    LIBS kyv kyv-test-support
    SINGLE_RUN)
  target_include_directories(kyv-adapters-loader-tests PRIVATE ${PROJECT_SOURCE_DIR}/plugins/kyvalg-bsbokeh/include)
endif()
