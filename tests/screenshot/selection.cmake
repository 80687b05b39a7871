# The region selection: where its bar goes, moving and resizing it, and capturing it
# (folders, file, hand-over, failures) on Qt's offscreen platform; and the real overlay on
# an Xvfb of its own, captures checked against the X server's own image.
set(selection_test_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(test_selection
  SOURCES ${selection_test_dir}/SelectionPlacementTest.cpp
          ${selection_test_dir}/SelectionCaptureTest.cpp
  ENTRY offscreen settings-sandbox widget-application widget-resources
  LIBS tq_screenshot_app Qt6::Test tq_widgets_test_shared
  ENV QT_QPA_PLATFORM=offscreen)

tq_gtest(test_selection_x11
  SOURCES ${selection_test_dir}/SelectionX11Test.cpp
  ENTRY settings-sandbox
  LIBS tq_screenshot_app Qt6::Test tq_test_support_widgets tq_widgets_test_shared)
add_dependencies(test_selection_x11 tq_colour_window)
