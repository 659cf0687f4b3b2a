# The colour/mono fusion captures of a dual camera (low-light fusion, and the
# stabilised merge followed by fusion) over the dual-camera filter, with the
# steps they share.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineDualFusion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineLowLightFusion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachinePsCsFusion.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-fusion-sm-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineFusionTest.cpp
    LIBS kyv kyv-test-support
    THREADED)
  target_include_directories(kyv-fusion-sm-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/core/tests/config
    ${PROJECT_SOURCE_DIR}/framework/collection/tests
    ${CMAKE_CURRENT_LIST_DIR}/src
    ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(kyv-fusion-sm-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  # The product's stabiliser record reads its version settings through the
  # stabiliser library, opened by file name.
  add_dependencies(kyv-fusion-sm-tests kyvalg-morphodis)
  set_property(TEST kyv-fusion-sm-tests APPEND PROPERTY ENVIRONMENT
    "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:kyvalg-morphodis>")
endif()
