# The real tq_screenshot's editing window through the X server (xdotool, import, xclip),
# on an Xvfb of its own, bare and under openbox: its place in the work area, the ways out
# of the program, the upload name, the save dialog's folder.
set(editing_window_program_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(test_editing_window_program
  SOURCES ${editing_window_program_dir}/EditingWindowProgramTest.cpp
  ENTRY settings-sandbox
  LIBS tq_platform tq_common Qt6::Core Qt6::Gui
  LABELS gui
  ENV HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home
      XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home/config)
add_dependencies(test_editing_window_program tq_screenshot)
