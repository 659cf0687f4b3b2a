# How soon a cancel stops the multi-frame merges (easy HDR, super night, the
# stabilised merge, super resolution) and the bokeh render at 12 MP: the
# latency from a cancel raised by another thread to the call's return, swept
# over the run, and the longest gap between cancel checks where the check is
# a callback.
kyv_add_bench(kyv-bench-cancel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cancel/CancelLatencyBench.cpp
  LIBS morpho_easy_hdr arcsoft_supernight mpbase morpho_super_resolution morpho_image_stab5 kyv-stereo kyv-base)
if(TARGET kyv-bench-cancel)
  target_include_directories(kyv-bench-cancel PRIVATE ${PROJECT_SOURCE_DIR}/platform/testsupport/include)
endif()

# A depth-render job through the engine on the stereo host (the shipped
# document, the camera streaming in real time), cancelled as the app cancels:
# the time from the CancelSnapshot to the job's end report, for a job waiting
# behind 1, 2 and 4 depth jobs, and for a job cancelled at points swept over
# its own depth map and render. Counters: the longest and the 95th percentile
# in ms, per step the cancel met. Run it pinned beside a CPU hog to see the
# figure a busy phone gives. BM_DepthJobsStop times the engine's stop (and the
# streams' close before it) with depth jobs running and waiting on the
# background thread.
kyv_add_bench(kyv-bench-depthcancel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cancel/DepthJobCancelBench.cpp
  LIBS kyv kyv-host)
if(TARGET kyv-bench-depthcancel)
  # The libraries the depth job opens by file name, found as the example
  # host finds them.
  set(kyv_depthcancel_opened kyvalg-qcddm kyvalg-bsbokeh arcsoft_dcir arcsoft_dcvr mpbase quorindof
    morpho_image_refiner kyvalg-qcfusion kyvalg-qcfocus)
  set(kyv_depthcancel_folders)
  foreach(library ${kyv_depthcancel_opened})
    list(APPEND kyv_depthcancel_folders "$<TARGET_FILE_DIR:${library}>")
  endforeach()
  list(JOIN kyv_depthcancel_folders ":" kyv_depthcancel_folders)
  add_dependencies(kyv-bench-depthcancel ${kyv_depthcancel_opened})
  target_include_directories(kyv-bench-depthcancel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/common)
  target_compile_definitions(kyv-bench-depthcancel PRIVATE
    KYV_PRODUCT_CONFIG="${PROJECT_SOURCE_DIR}/config/kyv-product.json"
    KYV_DEVICE_LIBRARY_FOLDERS="${kyv_depthcancel_folders}")
endif()
