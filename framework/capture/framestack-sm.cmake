# The frame-stack state machines (low-light frame stack, display flash) over
# their base, and the ZodArize focus bracket.
target_sources(kyv PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvStateMachineFrameStackBase.cpp)
