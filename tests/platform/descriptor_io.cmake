# Whole buffers through descriptors (short transfers, interruptions, a full disk, a reader
# that has gone) and the descriptor's owner.
tq_gtest(tq_platform_descriptor_io_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DescriptorIoTest.cpp
  LIBS tq_platform GTest::gtest_main)
