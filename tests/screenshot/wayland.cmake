# The real tq_screenshot on a Wayland desktop: weston (headless, pixman) with XWayland,
# native Wayland windows and the stand-in desktop portal on a private session bus.
tq_gtest(test_wayland_process
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaylandProgramTest.cpp
  LIBS tq_platform tq_common Qt6::Core Qt6::Gui GTest::gtest_main
  LABELS gui
  ENV ${tq_screenshot_test_env})
add_dependencies(test_wayland_process tq_screenshot)

# The overlay, its hover patch and a dragged capture made of the portal's image, in this
# process on an Xvfb (whose pointer input the headless compositor lacks).
tq_gtest(test_wayland_selection_x11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PortalSelectionX11Test.cpp
  ENTRY settings-sandbox
  LIBS tq_screenshot_app Qt6::Test tq_test_support_widgets
  LABELS gui
  ENV ${tq_screenshot_test_env})
add_dependencies(test_wayland_selection_x11 tq_colour_window)
