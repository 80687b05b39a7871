# The image blur and the blur item (offscreen), and the movable text box (on an Xvfb of
# its own, driven with xdotool).
set(textbox_blur_test_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(test_widgets_blur
  SOURCES ${textbox_blur_test_dir}/BlurImageTest.cpp
  ENTRY offscreen settings-sandbox widget-application
  LIBS tq_widgets Qt6::Test
  ENV ${tq_screenshot_test_env})

tq_gtest(test_widgets_text_box_x11
  SOURCES ${textbox_blur_test_dir}/TextEditChildX11Test.cpp
  ENTRY settings-sandbox
  LIBS tq_widgets tq_platform tq_common Qt6::Test tq_test_support_widgets
  LABELS gui
  ENV ${tq_screenshot_test_env})
