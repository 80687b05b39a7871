# Work shared among threads that fall back to the calling thread.
tq_gtest(tq_platform_parallel_for_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParallelForTest.cpp
  LIBS tq_platform GTest::gtest_main
  LABELS concurrency)
