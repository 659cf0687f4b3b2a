# The ranking record of one frame (BestShotScore), shared by the main
# library's frame ranking and best-shot filter and by the best-shot plug-in:
# one definition in the one library every side links.
target_sources(kyvalg-base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/BestShotScore.cpp)

kyv_add_test(kyvalg-base-score-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/score/BestShotScoreTest.cpp
  LIBS kyvalg-base)
