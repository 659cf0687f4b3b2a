# The AI scene detection adapters (algorithm 46): the base adapter with the
# final-scene rules and the adapters over the Face++ and Samsung
# scene-detection plug-ins. The background analysis builds the one its
# configuration names.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAISDAlgConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFaceppSceneDetectConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSSAICameraConfig.cpp)

kyv_add_test(kyv-aiscene-adapters-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAISDAlgConfigTest.cpp
  LIBS kyv kyv-test-support
  THREADED)
