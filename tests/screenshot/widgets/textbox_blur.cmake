# The image blur and the blur item (offscreen), and the movable text box (on an Xvfb of
# its own, driven with xdotool).
set(textbox_blur_test_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(test_widgets_blur
  SOURCES ${textbox_blur_test_dir}/OffscreenTestMain.cpp
          ${textbox_blur_test_dir}/BlurImageTest.cpp
  LIBS tq_widgets Qt6::Test
  ENV ${tq_screenshot_test_env})

tq_gtest(test_widgets_text_box_x11
  SOURCES ${textbox_blur_test_dir}/X11TestMain.cpp
          ${textbox_blur_test_dir}/TextEditChildX11Test.cpp
          ${tq_x11_test_support}
  LIBS tq_widgets tq_platform tq_common_utils Qt6::Test
  LABELS gui
  ENV ${tq_screenshot_test_env})
