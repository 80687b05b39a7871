# The real program where its start is not the usual one: no X display to work on.
tq_gtest(test_startup_process
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupProgramTest.cpp
  ENTRY settings-sandbox
  LIBS tq_platform tq_common Qt6::Core Qt6::Gui
  LABELS gui
  ENV ${tq_screenshot_test_env})
add_dependencies(test_startup_process tq_screenshot)
