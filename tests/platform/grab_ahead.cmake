# The grab ahead on its thread, against ImageMagick's import of the same Xvfb, and with a
# fake grab helper. Not among the ThreadSanitizer runs: it converts the grab to 24 bits
# on Qt's thread pool, which is not built with it, so the pool's own hand-overs are
# invisible there and every access of its threads looks unordered.
tq_gtest(tq_platform_grab_ahead_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RootGrabAheadTest.cpp
  LIBS tq_platform GTest::gtest_main
  LABELS gui)
