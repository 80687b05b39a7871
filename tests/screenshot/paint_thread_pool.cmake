# Qt's paint thread pool started ahead, in children with few threads to spare. Not under the
# sanitizers: their runtimes start threads of their own, which count against the task limit
# each case sets, and ThreadSanitizer reports the pool's own accesses inside Qt (not
# instrumented) as races.
tq_gtest(test_paint_thread_pool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PaintThreadPoolTest.cpp
  LIBS tq_screenshot_app GTest::gtest_main
  LABELS no_asan
  ENV QT_QPA_PLATFORM=offscreen)
