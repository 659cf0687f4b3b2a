# Files named by outside input, reached only below one directory (POSIX descriptor walk).
target_sources(kyv-base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvConfinedDir.cpp)
# Paths and descriptors from outside, kept only when they name regular files.
target_sources(kyv-base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvRegularFile.cpp)

kyv_add_test(kyv-base-files-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvRegularFileTest.cpp
  LIBS kyv-base kyv-test-support)
