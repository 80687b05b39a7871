# The image blur and the blur item (offscreen), and the movable text box (on an Xvfb of
# its own, driven with xdotool).
set(textbox_blur_test_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(test_widgets_blur
  SOURCES ${textbox_blur_test_dir}/OffscreenTestMain.cpp
          ${textbox_blur_test_dir}/BlurImageTest.cpp
          ${textbox_blur_test_dir}/TestProcess.cpp
          ${textbox_blur_test_dir}/TempHome.cpp
  LIBS tq_widgets Qt6::Test
  ENV ${tq_screenshot_test_env})
