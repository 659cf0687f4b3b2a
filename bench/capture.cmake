# A 12 MP normal shot through the engine on the simulated host, shutter to
# picture, beside libjpeg-turbo encoding the same frame; the on-demand
# offline face detection of a 12 MP frame beside the library's own call.
kyv_add_bench(kyv-bench-capture
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/capture/CaptureBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture/OfflineFaceDetectBench.cpp
  LIBS kyv kyv-host kyv-test-support kyv_libyuv kyv_turbojpeg kyv-qc-fd-offline)
if(TARGET kyv-bench-capture)
  target_compile_definitions(kyv-bench-capture PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json")
  # The engine rig the benchmarks that drive the whole engine share.
  target_include_directories(kyv-bench-capture PRIVATE ${CMAKE_CURRENT_LIST_DIR}/common)
  find_package(PNG REQUIRED)
  target_link_libraries(kyv-bench-capture PRIVATE PNG::PNG)
endif()
