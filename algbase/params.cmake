# The base of the parameter objects that travel in background job
# descriptions (serialize / deSerialize), with the key readers they share.
target_sources(kyvalg-base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvAlgorithmWrapperParamBase.cpp)
