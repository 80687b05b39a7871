# Qt's paint thread pool started ahead, in children with few threads to spare.
tq_gtest(test_paint_thread_pool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PaintThreadPoolTest.cpp
  LIBS tq_screenshot_app GTest::gtest_main
  LABELS concurrency
  ENV QT_QPA_PLATFORM=offscreen)
