# The real tq_screenshot on a Wayland desktop: weston (headless, pixman) with XWayland,
# native Wayland windows and the stand-in desktop portal on a private session bus.
tq_gtest(test_wayland_process
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaylandProgramTest.cpp
  LIBS tq_platform tq_common Qt6::Core Qt6::Gui GTest::gtest_main
  LABELS gui
  ENV ${tq_screenshot_test_env})
add_dependencies(test_wayland_process tq_screenshot)
