# The lock that keeps a second run of the program off a display.
tq_gtest(tq_platform_instance_lock_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InstanceLockTest.cpp
  LIBS tq_platform GTest::gtest_main)
