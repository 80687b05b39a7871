# Work shared among threads that fall back to the calling thread.
tq_gtest(tq_platform_shared_work_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SharedWorkTest.cpp
  LIBS tq_platform GTest::gtest_main
  LABELS concurrency)
