# The scene classifier: made by the engine's start; so far the average lux of
# the latest frames that the capture features ask for.
target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvSceneClassifier.cpp)
