# The real tq_screenshot used as a user uses it, through the X server (xdotool, import,
# xclip), on an Xvfb of its own, bare and under openbox.
set(desktop_use_test_dir ${CMAKE_CURRENT_LIST_DIR})

# A stand-in clipboard manager (freedesktop SAVE_TARGETS), written on plain xcb.
tq_x_helper(tq_clipboard_manager ${desktop_use_test_dir}/tq_clipboard_manager.cpp)

tq_gtest(test_desktop_use
  SOURCES ${desktop_use_test_dir}/DesktopUseTest.cpp
  ENTRY settings-sandbox
  LIBS tq_platform tq_common Qt6::Core Qt6::Gui
  LABELS gui
  ENV HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home
      XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/tests/screenshot/no-home/config)
add_dependencies(test_desktop_use tq_screenshot tq_colour_window tq_clipboard_manager)
