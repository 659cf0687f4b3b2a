# KyvConfig: the configuration loader, the camera session, runtime modes,
# capture-action selection, streams and the per-imager records with their
# default tables. The loader calls the readers of the plug-in libraries and
# of the outside interface libraries, which the main library links.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSensorConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvConfigLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvConfigAlgorithmTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvConfigModes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvConfigCaptureAction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvConfigAccessors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvConfigStreams.cpp)
target_link_libraries(kyv PUBLIC
  kyvalg-base
  kyvalg-arcdepth kyvalg-arcnight kyvalg-barcode kyvalg-bestpick kyvalg-blurfx kyvalg-colorpop
  kyvalg-drsd kyvalg-framestat kyvalg-framing kyvalg-morphohdr kyvalg-morphosr kyvalg-motionscore
  kyvalg-qcdepthif kyvalg-qcface kyvalg-qcfusionif kyvalg-redeye kyvalg-refine kyvalg-stamp
  kyvalg-vidbest
  kyvalg-bgface kyvalg-morphodepth kyvalg-morphodisif kyvalg-morphorefine kyvalg-qcfocusif kyvalg-relightif)

if(KYV_BUILD_TESTS)
  # Each public header of the configuration compiles on its own.
  kyv_add_header_check(kyv-config-loader-headers ${CMAKE_CURRENT_LIST_DIR}/include LIBS kyv
    HEADERS KyvConfig.h KyvConfigEngineIntf.h KyvConfigTypes.h KyvSensorConfig.h KyvCaptureAction.h)

  set(KYV_CONFIG_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/tests/config)
  kyv_add_test(kyv-config-tests
    SOURCES
      ${KYV_CONFIG_TEST_DIR}/KyvSensorConfigTest.cpp
      ${KYV_CONFIG_TEST_DIR}/KyvConfigLoaderTest.cpp
      ${KYV_CONFIG_TEST_DIR}/KyvConfigPluginCountsTest.cpp
      ${KYV_CONFIG_TEST_DIR}/KyvConfigRefusalsTest.cpp
      ${KYV_CONFIG_TEST_DIR}/KyvConfigSessionTest.cpp
      ${KYV_CONFIG_TEST_DIR}/KyvConfigCaptureActionTest.cpp
      ${KYV_CONFIG_TEST_DIR}/KyvConfigModesTest.cpp
      ${KYV_CONFIG_TEST_DIR}/KyvConfigStreamsTest.cpp
    LIBS kyv kyv-test-support)
  # Every number of the core sections of both shipped documents, and every
  # 16th of the plug-in sections, at each kind of extreme value scripts/
  # config-sweep takes, load only (its lean form; its press sample runs the
  # example host, host/CMakeLists.txt).
  kyv_add_test(kyv-config-sweep-tests
    SOURCES ${KYV_CONFIG_TEST_DIR}/KyvConfigSweepTest.cpp
    LIBS kyv kyv-test-support)
  # Once is enough: the walk is the same each time, and a minute long under
  # the sanitizers.
  set_property(TEST kyv-config-sweep-tests APPEND PROPERTY ENVIRONMENT "GTEST_REPEAT=1")
  # Concurrent setters, getters, lookups and sessions; also run under TSan.
  kyv_add_test(kyv-config-threaded-tests
    SOURCES ${KYV_CONFIG_TEST_DIR}/KyvConfigThreadedTest.cpp
    LIBS kyv kyv-test-support
    THREADED)
  foreach(suite kyv-config-tests kyv-config-threaded-tests kyv-config-sweep-tests)
    target_compile_definitions(${suite} PRIVATE
      KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
      KYV_PRODUCT_MONO_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product-mono.json"
      KYV_SWEEP_CONFIG_DIR="${PROJECT_SOURCE_DIR}/config/sweep")
  endforeach()
endif()
