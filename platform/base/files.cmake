# Files named by outside input, reached only below one directory (POSIX descriptor walk).
target_sources(kyv-base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvConfinedDir.cpp)
