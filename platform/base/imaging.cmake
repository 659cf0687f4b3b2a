# Image utilities: crop, scale, rotate, padding, drawing and watermark; JPEG;
# frame statistics; computer-vision primitives; sensor math; dumps and host
# files; the obfuscation of stored texts.
target_sources(kyv-base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvUtilsKernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvUtilsPlanes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvUtilsImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvUtilsWatermark.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvUtilsJpeg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvJpegStrips.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvUtilsSensor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvUtilsDump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvUtilsObfuscation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvCvUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvFcvLib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvQuorinFrameMetaData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvNeonUtils.cpp)
target_link_libraries(kyv-base PRIVATE kyv_libyuv kyv_turbojpeg)
# The kernels are plain loops written for the vectoriser; give it full
# optimisation outside debug builds (square roots without errno, so that they
# vectorise too).
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvUtilsKernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/KyvNeonUtils.cpp
  PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>;-fno-math-errno")

kyv_add_test(kyv-base-imaging-tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/ImagingKernelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ImagingFrameStatsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ImagingCvUtilsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ImagingFcvLibTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ImagingUtilsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ImagingJpegTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ImagingJpegVendorDataTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ImagingSensorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ImagingFilesTest.cpp
  LIBS kyv-base kyv_libyuv kyv_turbojpeg kyv-test-support)
if(TARGET kyv-base-imaging-tests)
  # The kernel tests compare the internal reference and fast forms.
  target_include_directories(kyv-base-imaging-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
endif()

# JPEG in strips runs on the image pool's threads.
kyv_add_test(kyv-base-jpeg-strips-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ImagingJpegStripsTest.cpp
  LIBS kyv-base kyv_libyuv kyv_turbojpeg kyv-test-support
  THREADED)
if(TARGET kyv-base-jpeg-strips-tests)
  target_include_directories(kyv-base-jpeg-strips-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
endif()
