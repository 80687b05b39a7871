# The memory held back for telling a failure for want of memory, in a process whose
# address space is used up.
tq_gtest(tq_platform_memory_reserve_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MemoryReserveTest.cpp
  LIBS tq_platform GTest::gtest_main)
