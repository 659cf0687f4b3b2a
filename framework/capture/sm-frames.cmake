# The state-machine base's frame configuration, vendor information (maker
# notes, APP6 blocks, status text) and post-view frame with auxiliary data.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineVendorInfo.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-capture-smframes-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineVendorInfoTest.cpp
    LIBS kyv kyv-test-support)
  target_include_directories(kyv-capture-smframes-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/core/tests/config)
  target_compile_definitions(kyv-capture-smframes-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
