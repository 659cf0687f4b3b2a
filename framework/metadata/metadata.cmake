# Capture metadata: the maker-note tag family every writer adds to a capture's
# KyvVendorData (KyvMakernote, the Makernote* classes, MakernoteSearchable)
# and the auxiliary data items handed to the host (KyvAuxiliaryDataBase,
# KyvAuxiliaryFrameData, KyvAuxiliaryBinData); the long-term statistics queue
# and its packed records (KyvLtStatsNode_t, KyvLtStatsQueue); the frame-history
# and pixel blocks (KyvFrameHistMetablock, KyvFrameHistPixelMetablock); the
# metadata-history blob (KyvMetaHistoryMetablock, its layout text gMetaJson).
# The tests read the blocks back with the host's reader (kyv-jpeg-metadata's).
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMakernote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMakernoteTags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/MakernoteSearchable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAuxiliaryDataBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAuxiliaryFrameData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAuxiliaryBinData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAuxiliaryDataDepthRender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvLtStatsNode_t.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvLtStatsQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFrameHistMetablock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFrameHistPixelMetablock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMetaJson.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvMetaHistoryMetablock.cpp)
target_include_directories(kyv PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

kyv_add_header_check(kyv-metadata-headers ${CMAKE_CURRENT_LIST_DIR}/include LIBS kyv)

kyv_add_test(kyv-metadata-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMakernoteTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/MakernoteSearchableTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvAuxiliaryDataTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvLtStatsQueueTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvFrameHistMetablockTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KyvMetaHistoryMetablockTest.cpp
  LIBS kyv kyv-host kyv_turbojpeg kyv-test-support
  THREADED)
