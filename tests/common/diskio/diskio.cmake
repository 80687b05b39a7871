# The disk I/O library, checked against stat, Python's posixpath and filecmp, and trees
# written by the tests. TZ far from UTC shows local-time conversions.
set(diskio_test_dir ${CMAKE_CURRENT_LIST_DIR})
tq_gtest(tq_diskio_tests
  SOURCES ${diskio_test_dir}/FileIOTest.cpp
          ${diskio_test_dir}/FileInfoTest.cpp
          ${diskio_test_dir}/PathFunctionsTest.cpp
          ${diskio_test_dir}/MoveFileTest.cpp
          ${diskio_test_dir}/DiskIOTestSupport.cpp
  LIBS tq_common_diskio chatter_test_support GTest::gtest_main
  ENV XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/diskio-no-settings TZ=Pacific/Kiritimati)
