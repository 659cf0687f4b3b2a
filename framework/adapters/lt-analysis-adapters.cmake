# The long-term analysis adapter: best-shot video over the linked
# best-shot-video plug-in (its tests sit with the long-term analysis).
target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvBestShotVideoConfig.cpp)
