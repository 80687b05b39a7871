# Packing 32-bit X pixels into 24-bit RGB images, on several threads.
tq_gtest(tq_platform_packing_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RgbPackingTest.cpp
  LIBS tq_platform GTest::gtest_main
  LABELS concurrency)
