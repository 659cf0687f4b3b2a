# Shared enumerations, text maps, KyvSyncMap and KyvProfiler. These headers
# need no library code, so plug-ins and the background engine, which never
# link the main library, reach them through the header-only target
# kyv-core-types (linked PUBLIC by the contract library kyvalg-base).
add_library(kyv-core-types INTERFACE)
target_include_directories(kyv-core-types INTERFACE ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(kyv-core-types INTERFACE kyv-base)
target_link_libraries(kyv PUBLIC kyv-core-types)

if(KYV_BUILD_TESTS)
  # Each of these headers compiles on its own.
  set(KYV_CORE_TYPE_HEADERS
    KyvAlgorithmIds.h KyvCaptureFeatures.h KyvCoreMaps.h KyvModelIds.h KyvModes.h
    KyvProfiler.h KyvRange.h KyvSceneIndex.h KyvStatus.h KyvStreamTypes.h KyvSyncMap.h)
  set(KYV_CORE_TYPE_HEADER_CHECKS)
  foreach(header ${KYV_CORE_TYPE_HEADERS})
    string(MAKE_C_IDENTIFIER ${header} id)
    set(src ${CMAKE_CURRENT_BINARY_DIR}/kyv-core-types-headers/${id}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
    list(APPEND KYV_CORE_TYPE_HEADER_CHECKS ${src})
  endforeach()
  add_library(kyv-core-types-headers OBJECT ${KYV_CORE_TYPE_HEADER_CHECKS})
  target_link_libraries(kyv-core-types-headers PRIVATE kyv-core-types)

  kyv_add_test(kyv-core-types-tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvCoreMapsTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/KyvProfilerTest.cpp
    LIBS kyv-core-types kyv-test-support
    THREADED)
endif()
