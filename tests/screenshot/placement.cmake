# Where the bars go around a rectangle: the shared geometry, and the editing window's
# search on desktops described by tables (Qt's offscreen platform).
set(placement_test_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(test_toolbar_placement
  SOURCES ${placement_test_dir}/ToolbarPlacementTest.cpp
          ${placement_test_dir}/EditingWindowPlacementTest.cpp
  ENTRY offscreen settings-sandbox widget-application widget-resources
  LIBS tq_screenshot_app Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen ${editing_test_env})

tq_gtest(test_toolbar_placement_x11
  SOURCES ${placement_test_dir}/EditingWindowPlacementX11Test.cpp
  ENTRY settings-sandbox
  LIBS tq_screenshot_app Qt6::Test tq_test_support_widgets
  LABELS gui
  ENV ${editing_test_env})
