# The scene classifier and what it feeds: made by the engine's start, it
# classifies every complete preview frame (low light, HDR, flash, super
# resolution), posts the scene mode, keeps the HDR vote history for the
# capture maker notes and offers the scene properties (scene list, barcode,
# flat scene) that KyvSceneProperties rate-limits and hands to the host.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSceneClassifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvScenePropertyBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSceneProperties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSceneAttributes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFlatSceneAttribute.cpp)

kyv_add_test(kyv-scene-classifier-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvSceneClassifierTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvScenePropertiesTest.cpp
  LIBS kyv kyv-host kyv-test-support
  THREADED)
if(TARGET kyv-scene-classifier-tests)
  target_compile_definitions(kyv-scene-classifier-tests PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
endif()
