# Tests of the foundation utilities.
set(utils_test_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(test_text_encoding
  SOURCES ${utils_test_dir}/TextEncodingTest.cpp ${utils_test_dir}/ChildProcess.cpp ${utils_test_dir}/LogCapture.cpp
  LIBS tq_common_utils GTest::gtest_main)

# Threads share these objects: the suite also runs under ThreadSanitizer.
tq_gtest(test_thread_helpers
  SOURCES ${utils_test_dir}/CStyleCallbackDataTest.cpp ${utils_test_dir}/ThreadWrapperTest.cpp
  LIBS tq_common_utils Boost::thread GTest::gtest_main
  LABELS concurrency)

tq_gtest(test_port_switch
  SOURCES ${utils_test_dir}/PortSwitchTest.cpp ${utils_test_dir}/LogCapture.cpp
  LIBS tq_common_utils GTest::gtest_main)

tq_gtest(test_os_utility
  SOURCES ${utils_test_dir}/OsUtilityTest.cpp ${utils_test_dir}/ChildProcess.cpp ${utils_test_dir}/LogCapture.cpp
  LIBS tq_common_utils tq_common_settings tq_platform GTest::gtest_main)

# The text conversions on arbitrary bytes: scripts/fuzz.sh utils_text_encoding_fuzzer.
tq_fuzzer(utils_text_encoding_fuzzer
  SOURCES ${utils_test_dir}/TextEncodingFuzzer.cpp
  LIBS tq_common_utils
  ENV XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/fuzz-replay-no-settings)
