# The adapters of the corrections on faces: flash-eye correction (over the
# linked flash-eye plug-in) and blink avoidance (its own logic).
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgFlashEyesConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvBlinkAvoidanceConfig.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-face-corrections-adapter-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvBlinkAvoidanceConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAlgFlashEyesConfigTest.cpp
    LIBS kyv kyv-host kyv-test-support
    THREADED)
  target_include_directories(kyv-face-corrections-adapter-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/capture/tests
    ${PROJECT_SOURCE_DIR}/framework/engine/tests
    ${PROJECT_SOURCE_DIR}/framework/analysis/tests
    ${PROJECT_SOURCE_DIR}/plugins/kyvalg-redeye/tests
    ${PROJECT_SOURCE_DIR}/algbase/tests/testmerge)
  target_compile_definitions(kyv-face-corrections-adapter-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_TEST_MERGE_PLUGIN="$<TARGET_FILE:kyvalg-testmerge>")
  target_link_libraries(kyv-face-corrections-adapter-tests PRIVATE ${CMAKE_DL_LIBS})
endif()
