# The font configuration loaded ahead on a thread while Qt starts. Not among the
# ThreadSanitizer runs: fontconfig is not built with it, so its own locks and atomics are
# invisible there and every access it makes looks unordered.
tq_gtest(tq_platform_fonts_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FontConfigAheadTest.cpp
  LIBS tq_platform tq_test_support Qt6::Gui GTest::gtest_main
  LABELS gui)
