# Tests of the desktop stand-ins that talk to the X server and the session: the root
# grab (against ImageMagick's import of the same Xvfb), its hand-over between processes,
# the session-bus check and the environment of started programs. The grab makes its
# memory present on threads of its own: the suite also runs under ThreadSanitizer.
tq_gtest(tq_platform_desktop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SessionBusTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/OriginalEnvironmentTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/RootGrabHandOverTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/XcbRootGrabTest.cpp
  LIBS tq_platform GTest::gtest_main
  LABELS gui concurrency)
