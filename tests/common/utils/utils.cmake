# Tests of the foundation utilities.
set(utils_test_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(test_text_encoding
  SOURCES ${utils_test_dir}/TextEncodingTest.cpp
  LIBS tq_common_utils GTest::gtest_main)

# Threads share these objects: the suite also runs under ThreadSanitizer.
tq_gtest(test_thread_helpers
  SOURCES ${utils_test_dir}/CStyleCallbackDataTest.cpp ${utils_test_dir}/ThreadWrapperTest.cpp
  LIBS tq_common_utils Boost::thread GTest::gtest_main
  LABELS concurrency)

tq_gtest(test_port_switch
  SOURCES ${utils_test_dir}/PortSwitchTest.cpp
  LIBS tq_common_utils GTest::gtest_main)

tq_gtest(test_os_utility
  SOURCES ${utils_test_dir}/OsUtilityTest.cpp
  LIBS tq_common_utils tq_common_settings tq_platform GTest::gtest_main)

# The blocker and the propagator are shared between threads: also run under ThreadSanitizer.
tq_gtest(test_blocker_propagator
  SOURCES ${utils_test_dir}/MainThreadBlockerTest.cpp ${utils_test_dir}/LogPropagatorTest.cpp
  LIBS tq_common_utils Boost::thread GTest::gtest_main
  LABELS concurrency)

# Each case starts an Xvfb of its own, some with the openbox window manager on it.
tq_gtest(test_os_utility_x11
  SOURCES ${utils_test_dir}/OsUtilityX11Test.cpp
  LIBS tq_common_utils tq_common_settings tq_platform GTest::gtest_main)

tq_gtest(test_event_loop_wait
  SOURCES ${utils_test_dir}/EventLoopWaitTest.cpp
  LIBS tq_common_utils GTest::gtest_main)
