# The widget base, its borders, window geometry and snapping.
set(geometry_test_dir ${CMAKE_CURRENT_LIST_DIR})

# The logging library reads its settings during static initialisation, before a test can
# point the settings store elsewhere: these folders (never created) keep the user's own
# settings out of reach from the start. Each test then makes a home of its own.
set(tq_screenshot_test_env
  HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home
  XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home/config)

# No X server needed: Qt's offscreen platform and desktops described by tables.
tq_gtest(test_widgets_geometry
  SOURCES ${geometry_test_dir}/WindowGeometryTest.cpp
          ${geometry_test_dir}/BorderWidgetsTest.cpp
  ENTRY offscreen settings-sandbox widget-application
  LIBS tq_widgets tq_platform tq_common Qt6::Test
  ENV ${tq_screenshot_test_env})

# Each case starts an Xvfb of its own with the layout it needs.
tq_gtest(test_widgets_geometry_x11
  SOURCES ${geometry_test_dir}/WindowGeometryX11Test.cpp
          ${geometry_test_dir}/BorderDragX11Test.cpp
  ENTRY settings-sandbox
  LIBS tq_widgets tq_platform tq_common Qt6::Test tq_test_support_widgets
  ENV ${tq_screenshot_test_env})
add_dependencies(test_widgets_geometry_x11 tq_colour_window)
