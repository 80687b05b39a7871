# The widget base, its borders, window geometry and snapping.
set(geometry_test_dir ${CMAKE_CURRENT_LIST_DIR})

# The logging library reads its settings during static initialisation, before a test can
# point the settings store elsewhere: these folders (never created) keep the user's own
# settings out of reach from the start. Each test then makes a home of its own.
set(tq_screenshot_test_env
  HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home
  XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home/config)

# Support shared with the overlay's tests: private X servers, child programs, a test home,
# pixels decoded by ImageMagick.
set(tq_x11_test_support
  ${geometry_test_dir}/ServerSync.cpp
  ${geometry_test_dir}/X11AppTest.cpp
  ${geometry_test_dir}/ColourWindow.cpp
  ${geometry_test_dir}/FakeDesktop.cpp)

# No X server needed: Qt's offscreen platform and desktops described by tables.
tq_gtest(test_widgets_geometry
  SOURCES ${geometry_test_dir}/OffscreenTestMain.cpp
          ${geometry_test_dir}/WindowGeometryTest.cpp
          ${geometry_test_dir}/BorderWidgetsTest.cpp
          ${geometry_test_dir}/FakeDesktop.cpp
  LIBS tq_widgets tq_platform tq_common Qt6::Test
  ENV ${tq_screenshot_test_env})

# Each case starts an Xvfb of its own with the layout it needs.
tq_gtest(test_widgets_geometry_x11
  SOURCES ${geometry_test_dir}/X11TestMain.cpp
          ${geometry_test_dir}/WindowGeometryX11Test.cpp
          ${geometry_test_dir}/BorderDragX11Test.cpp
          ${tq_x11_test_support}
  LIBS tq_widgets tq_platform tq_common Qt6::Test
  ENV ${tq_screenshot_test_env})
add_dependencies(test_widgets_geometry_x11 tq_colour_window)
