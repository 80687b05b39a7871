# Tests of the foundation utilities.
set(utils_test_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(test_text_encoding
  SOURCES ${utils_test_dir}/TextEncodingTest.cpp
  LIBS tq_common GTest::gtest_main)

# Threads share these objects: the suite also runs under ThreadSanitizer.
tq_gtest(test_thread_helpers
  SOURCES ${utils_test_dir}/CStyleCallbackDataTest.cpp ${utils_test_dir}/ThreadWrapperTest.cpp
  LIBS tq_common Boost::thread GTest::gtest_main
  LABELS concurrency)

tq_gtest(test_port_switch
  SOURCES ${utils_test_dir}/PortSwitchTest.cpp
  LIBS tq_common GTest::gtest_main)

# Some cases start an Xvfb of their own.
tq_gtest(test_os_utility
  SOURCES ${utils_test_dir}/OsUtilityTest.cpp
  LIBS tq_common tq_platform GTest::gtest_main
  LABELS gui)

# The blocker and the propagator are shared between threads: also run under ThreadSanitizer.
tq_gtest(test_blocker_propagator
  SOURCES ${utils_test_dir}/MainThreadBlockerTest.cpp ${utils_test_dir}/LogPropagatorTest.cpp
  LIBS tq_common Boost::thread GTest::gtest_main
  LABELS concurrency)

# Each case starts an Xvfb of its own, some with the openbox window manager on it.
# tq_covered_window: a window program left running in the background by the opener.
tq_x_helper(tq_covered_window ${utils_test_dir}/tq_covered_window.cpp)
tq_gtest(test_os_utility_x11
  SOURCES ${utils_test_dir}/OsUtilityX11Test.cpp
  LIBS tq_common tq_platform GTest::gtest_main
  LABELS gui)
add_dependencies(test_os_utility_x11 tq_covered_window)
target_compile_definitions(test_os_utility_x11 PRIVATE
  TQ_COVERED_WINDOW="$<TARGET_FILE:tq_covered_window>")

tq_gtest(test_event_loop_wait
  SOURCES ${utils_test_dir}/EventLoopWaitTest.cpp
  LIBS tq_common GTest::gtest_main)

# The text conversions on arbitrary bytes: scripts/fuzz.sh utils_text_encoding_fuzzer.
tq_fuzzer(utils_text_encoding_fuzzer
  SOURCES ${utils_test_dir}/TextEncodingFuzzer.cpp
  LIBS tq_common
  ENV XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/fuzz-replay-no-settings)
