# The trained face networks (platform/vendor/facenet): time per face of the
# 112-pixel networks and their chain, per frame of the SSD detector and of the
# cascade first pass, each network and kernel in its fast and reference form.
kyv_add_bench(kyv-bench-facenet
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/facenet/FaceNetBench.cpp
  LIBS kyv-facenet kyv-facefind kyv-test-support)
if(TARGET kyv-bench-facenet)
  find_package(PNG REQUIRED)
  target_link_libraries(kyv-bench-facenet PRIVATE PNG::PNG)
endif()
