# The editing window: layout, tools, blur and outputs, each test on an Xvfb of its own
# (the window reads the screen's work area; upload, copy, print and save run for real).
set(editing_test_dir ${CMAKE_CURRENT_LIST_DIR})

# See widgets/geometry.cmake: the user's settings stay out of reach from static
# initialisation on; each test then makes a home of its own.
set(editing_test_env
  HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home
  XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home/config)

tq_gtest(test_editing_window
  SOURCES ${editing_test_dir}/EditingWindowTestSupport.cpp
          ${editing_test_dir}/EditingWindowTestSupport.h
          ${editing_test_dir}/EditingWindowLayoutTest.cpp
          ${editing_test_dir}/EditingWindowBlurTest.cpp
          ${editing_test_dir}/EditingWindowOutputTest.cpp
  ENTRY settings-sandbox
  LIBS tq_screenshot_app Qt6::Test Qt6::PrintSupport tq_test_support_widgets
       tq_widgets_test_shared
  LABELS gui
  ENV ${editing_test_env})
