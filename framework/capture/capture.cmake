# Capture sequences and the state-machine base: the capture job (KyvSequence,
# KyvSequenceQueue), its APP6 sequence block (KyvSequenceMetablock) and the
# event bits it reports.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvSequenceMetablock.cpp)
target_include_directories(kyv PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

kyv_add_header_check(kyv-capture-headers ${CMAKE_CURRENT_LIST_DIR}/include LIBS kyv)

kyv_add_test(kyv-capture-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvSequenceMetablockTest.cpp
  LIBS kyv kyv-test-support)
