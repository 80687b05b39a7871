# The program's new files (complete or absent, never through a link) and its private
# storage folders, on real folders, a full tmpfs and a read-only one.
tq_gtest(tq_platform_new_file_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NewFileTest.cpp
  LIBS tq_platform GTest::gtest_main)
