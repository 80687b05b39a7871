# The capture overlay, the application object and the program's start-up.
set(overlay_test_dir ${CMAKE_CURRENT_LIST_DIR})

# See widgets/geometry.cmake: the user's settings stay out of reach from static
# initialisation on.
set(tq_screenshot_test_env
  HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home
  XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home/config)

# Programs the tests run beside the one under test, written on plain xcb.
tq_x_helper(tq_colour_window ${overlay_test_dir}/tq_colour_window.cpp)
tq_x_helper(tq_send_window_message ${overlay_test_dir}/tq_send_window_message.cpp)

# The Manager in this process, on X servers of its own (and on desktops from tables).
tq_gtest(test_overlay
  SOURCES ${overlay_test_dir}/ManagerTest.cpp
          ${overlay_test_dir}/ReelApplicationTest.cpp
          ${overlay_test_dir}/ConsoleControlTest.cpp
  ENTRY settings-sandbox
  LIBS tq_screenshot_app Qt6::Test tq_test_support_widgets
  ENV ${tq_screenshot_test_env})
add_dependencies(test_overlay tq_colour_window)

# The overlay grey is darkened on several threads: the suite also runs under
# ThreadSanitizer.
tq_gtest(test_overlay_grey
  SOURCES ${overlay_test_dir}/GreyPainterTest.cpp
  LIBS tq_screenshot_app GTest::gtest_main
  LABELS concurrency
  ENV ${tq_screenshot_test_env})

# The real tq_screenshot program under Xvfb: what the user sees, its exits and its log dump.
tq_gtest(test_overlay_process
  SOURCES ${overlay_test_dir}/ProgramTest.cpp
  ENTRY settings-sandbox
  LIBS tq_platform tq_common Qt6::Core Qt6::Gui
  ENV ${tq_screenshot_test_env})
add_dependencies(test_overlay_process tq_screenshot tq_colour_window tq_send_window_message)

# The launcher, its grab helper and the hand-over of the helper's grab, with the real
# program under Xvfb.
tq_gtest(test_grab_helper_process
  SOURCES ${overlay_test_dir}/GrabHelperProgramTest.cpp
  ENTRY settings-sandbox
  LIBS tq_platform tq_common Qt6::Core Qt6::Gui
  ENV ${tq_screenshot_test_env})
add_dependencies(test_grab_helper_process tq_screenshot tq_colour_window)
