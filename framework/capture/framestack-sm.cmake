# The frame-stack state machines (low-light frame stack, display flash) over
# their base, and the ZodArize focus bracket.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineFrameStackBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineLowLightFrameStack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineDisplayFlash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineZodArize.cpp)

if(KYV_BUILD_TESTS)
  kyv_add_test(kyv-framestack-sm-tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvStateMachineFrameStackTest.cpp
    LIBS kyv kyv-test-support)
  target_include_directories(kyv-framestack-sm-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/core/tests/config)
  target_compile_definitions(kyv-framestack-sm-tests PRIVATE
    KYV_PRODUCT_CONFIG_PATH="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
