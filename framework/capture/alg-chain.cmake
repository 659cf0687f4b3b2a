# The state-machine base's algorithm chain: the frames of every adapter
# (inputs, scratch buffers, capture outputs, the image refiner's crop) and the
# run of the chain (boost and priority, chroma state, status segments); the
# hand-off to the background thread (cached candidates) or service (the job
# description).
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvStateMachineAlgFrames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvStateMachineAlgChain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/base/KyvStateMachineBgHandOff.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-capture-chain-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineAlgChainTest.cpp
    LIBS kyv kyv-test-support
    THREADED)
  target_include_directories(kyv-capture-chain-tests PRIVATE
    ${PROJECT_SOURCE_DIR}/framework/core/tests/config
    ${PROJECT_SOURCE_DIR}/framework/collection/tests
    ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_compile_definitions(kyv-capture-chain-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
