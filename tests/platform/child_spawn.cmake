# Other programs started without a shell (the clipboard owner among them): their input,
# descriptors and signal handling.
tq_gtest(tq_platform_child_spawn_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChildSpawnTest.cpp
  LIBS tq_platform GTest::gtest_main)
