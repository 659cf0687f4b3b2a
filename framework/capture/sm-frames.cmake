# The state-machine base's frame configuration, vendor information (maker
# notes, APP6 blocks, status text) and post-view frame with auxiliary data.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvStateMachineFrameConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvStateMachinePostView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvStateMachineVendorInfo.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-capture-smframes-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineFrameConfigTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineOverridesTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachinePostViewTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineVendorInfoTest.cpp
    LIBS kyv kyv-test-support
    THREADED)
  target_include_directories(kyv-capture-smframes-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/core/tests/config
    ${PROJECT_SOURCE_DIR}/framework/collection/tests
    ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(kyv-capture-smframes-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
