# The background barcode adapter (algorithm 34) over the barcode plug-in.
find_package(ZXing REQUIRED)
target_sources(kyv PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/KyvZXingBarcodeConfig.cpp)

kyv_add_test(kyv-barcode-adapter-tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KyvZXingBarcodeConfigTest.cpp
  LIBS kyv kyv-test-support ZXing::ZXing)
if(TARGET kyv-barcode-adapter-tests)
  target_include_directories(kyv-barcode-adapter-tests PRIVATE ${PROJECT_SOURCE_DIR}/plugins/kyvalg-barcode/tests)
endif()
