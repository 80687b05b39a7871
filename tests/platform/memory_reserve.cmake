# The memory held back for telling a failure for want of memory, in a process whose
# address space is used up. Not under AddressSanitizer: its allocator is not the C
# library's heap the reserve gives back to, and its shadow memory outgrows any address
# limit.
tq_gtest(tq_platform_memory_reserve_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MemoryReserveTest.cpp
  LIBS tq_platform GTest::gtest_main
  LABELS no_asan)
