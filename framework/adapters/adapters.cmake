# Algorithm adapters: the base every adapter derives from (KyvAlgConfigBase:
# identity, links, frame lists, parent callbacks, the element of a background
# job description), the adapter template KyvAlgConfig<Config> and the loaders
# of the plug-ins opened by file name.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgConfigBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgConfigBaseFrames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgConfigBaseJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgLibLoaders.cpp)
target_include_directories(kyv PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

kyv_add_header_check(kyv-adapters-headers ${CMAKE_CURRENT_LIST_DIR}/include LIBS kyv)
# The depth-effect plug-in is opened by file name, never linked: only its
# interface header (the factory's type) is read here.
target_include_directories(kyv PRIVATE ${PROJECT_SOURCE_DIR}/plugins/kyvalg-bsbokeh/include)
