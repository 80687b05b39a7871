# Tests of the logging library: log lines, log streams, line encryption, ring of recent lines.
set(chatter_test_dir ${CMAKE_CURRENT_LIST_DIR})

# Every test process builds the logging library before main from the settings under
# XDG_CONFIG_HOME: a folder that is never created, so the library starts with no settings
# (and the real user's configuration is never read). Tests that need settings prepare a
# store of their own and run a child process with it.
set(chatter_test_env
  XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/chatter-no-settings
  TZ=Pacific/Kiritimati)

add_library(chatter_test_support STATIC ${chatter_test_dir}/ChatterTestSupport.cpp ${chatter_test_dir}/ChatterTestSupport.h)
target_include_directories(chatter_test_support PUBLIC ${PROJECT_SOURCE_DIR}/src ${chatter_test_dir})
target_link_libraries(chatter_test_support PUBLIC tq_chatter_lib tq_common_settings tq_platform tq_test_support GTest::gtest)
tq_warnings(chatter_test_support)

tq_gtest(test_chatter_aes
  SOURCES ${chatter_test_dir}/ChatterAesTest.cpp
  LIBS chatter_test_support GTest::gtest_main
  ENV ${chatter_test_env})

tq_gtest(test_chatter_ring
  SOURCES ${chatter_test_dir}/CircularBufferTest.cpp
  LIBS chatter_test_support GTest::gtest_main
  ENV ${chatter_test_env})

tq_gtest(test_chatter_streams
  SOURCES ${chatter_test_dir}/LogStreamTest.cpp
  LIBS chatter_test_support GTest::gtest_main
  ENV ${chatter_test_env})

tq_gtest(test_chatter_log_lines
  SOURCES ${chatter_test_dir}/LogLineTest.cpp
  LIBS chatter_test_support GTest::gtest_main
  ENV ${chatter_test_env})

# Re-runs itself as a child with a prepared settings store (see LoggingProcessTest.cpp).
tq_gtest(test_chatter_process
  SOURCES ${chatter_test_dir}/LoggingProcessTest.cpp
  LIBS chatter_test_support
  ENV ${chatter_test_env})

tq_gtest(test_chatter_concurrency
  SOURCES ${chatter_test_dir}/CircularBufferConcurrencyTest.cpp ${chatter_test_dir}/LoggingConcurrencyTest.cpp
  LIBS chatter_test_support GTest::gtest_main
  LABELS concurrency
  ENV ${chatter_test_env})
