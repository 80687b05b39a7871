# The hub messaging object and the system-state log in this process (against the
# stand-in hub of tests/comms), and the real tq_screenshot beside the stand-in hub on an
# Xvfb of its own.
set(hub_messaging_dir ${CMAKE_CURRENT_LIST_DIR})

tq_gtest(test_hub_messaging
  SOURCES ${hub_messaging_dir}/MsgThdTest.cpp
          ${hub_messaging_dir}/SystemStateLogTest.cpp
  ENTRY settings-sandbox core-application qt-log
  LIBS tq_screenshot_app tq_typed_messages_test_support
  LABELS concurrency
  ENV XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/hub-messaging-config
      HOME=${CMAKE_CURRENT_BINARY_DIR}/hub-messaging-home)

tq_gtest(test_hub_program
  SOURCES ${hub_messaging_dir}/HubProgramTest.cpp
  ENTRY settings-sandbox
  LIBS tq_typed_messages_test_support tq_platform tq_common Qt6::Core Qt6::Gui
  ENV XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/hub-program-config
      HOME=${CMAKE_CURRENT_BINARY_DIR}/hub-program-home
  # Whole-program runs that click through the overlay: alone, so that a loaded machine
  # (a sanitizer build with every core busy) does not starve them.
  PROPERTIES RUN_SERIAL TRUE)
add_dependencies(test_hub_program tq_screenshot tq_send_window_message tq_colour_window tq_regtool)

# Preloaded into tq_screenshot where a test needs the hub link's listener to fail.
add_library(tq_fail_inet_bind MODULE ${hub_messaging_dir}/fail_inet_bind.c)
target_link_libraries(tq_fail_inet_bind PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(test_hub_program tq_fail_inet_bind)
target_compile_definitions(test_hub_program PRIVATE TQ_FAIL_INET_BIND="$<TARGET_FILE:tq_fail_inet_bind>")
