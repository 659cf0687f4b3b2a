# The preview pipeline: the preview frame queue that pairs the two channels'
# frames, and KyvPreview, which the preview handler thread owns (channel
# set-up, the ring hand-over, the preview adapter chain, display decisions).
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFrameQueueNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFrameQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvPreview.cpp)

kyv_add_test(kyv-preview-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvFrameQueueTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvPreviewTest.cpp
  LIBS kyv kyv-host kyv-test-support
  THREADED)
if(TARGET kyv-preview-tests)
  # The engine tests' fixture over the simulated host and the product configuration.
  target_compile_definitions(kyv-preview-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  target_include_directories(kyv-preview-tests PRIVATE ${PROJECT_SOURCE_DIR}/framework/engine/tests)
endif()
