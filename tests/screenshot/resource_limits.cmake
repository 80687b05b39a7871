# The real tq_screenshot under prlimit's address-space and process limits, as an
# unprivileged user of each case's own, and on displays of 8 and 16 bits per pixel. Not under
# AddressSanitizer, whose shadow memory alone is larger than any address-space limit here.
tq_gtest(test_resource_limits
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ResourceLimitTest.cpp
  ENTRY settings-sandbox
  LIBS tq_platform tq_common Qt6::Core Qt6::Gui
  LABELS gui no_asan
  ENV ${tq_screenshot_test_env})
add_dependencies(test_resource_limits tq_screenshot)
