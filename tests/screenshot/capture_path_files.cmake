# The files of the capture path with the real tq_screenshot on an Xvfb of its own: failures
# that say why, folders and files closed to other users, links never written through.
tq_gtest(test_capture_path_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CapturePathFilesTest.cpp
  ENTRY settings-sandbox
  LIBS tq_platform tq_common Qt6::Core Qt6::Gui
  LABELS gui
  ENV HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home
      XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home/config)
add_dependencies(test_capture_path_files tq_screenshot tq_colour_window tq_send_window_message)
