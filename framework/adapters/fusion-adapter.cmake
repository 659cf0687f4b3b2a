# The colour/mono fusion adapter; its plug-in (libkyvalg-qcfusion) is opened
# by file name, its interface library is linked through the configuration
# loader.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgClearSightConfig.cpp)
