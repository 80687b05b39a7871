# The movable text box as the two windows see it (Qt's offscreen platform).
set(text_box_test_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(test_text_box_windows
  SOURCES ${text_box_test_dir}/TextBoxFocusTest.cpp
  ENTRY offscreen settings-sandbox widget-application widget-resources
  LIBS tq_screenshot_app Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen ${editing_test_env})
