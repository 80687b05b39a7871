# Tests of the settings store (src/common/settings). What runs before main (the logging
# library reads "system_log_enable" and "system_log_cache_max") sees XDG_CONFIG_HOME in
# the build tree, never the real ~/.config; main then gives the process, and each test,
# a temporary folder of its own. The log-line tests run tq_settings_log_probe in a fresh
# process whose registry has "system_log_enable" on.
set(tq_settings_static_home ${CMAKE_BINARY_DIR}/test-homes/settings)
set(tq_settings_entry settings-sandbox no-user-profile)

add_executable(tq_settings_log_probe ${CMAKE_CURRENT_LIST_DIR}/settings_log_probe.cpp)
target_link_libraries(tq_settings_log_probe PRIVATE tq_common)
tq_warnings(tq_settings_log_probe)

tq_gtest(tq_settings_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/settings_log_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/settings_table_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/settings_autostart_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/settings_encrypted_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SettingsStoreTest.cpp
  ENTRY ${tq_settings_entry}
  LIBS tq_common tq_build_time Boost::regex
  ENV XDG_CONFIG_HOME=${tq_settings_static_home}/.config)
add_dependencies(tq_settings_tests tq_settings_log_probe tq_regtool)
target_compile_definitions(tq_settings_tests PRIVATE
  TQ_SETTINGS_LOG_PROBE="$<TARGET_FILE:tq_settings_log_probe>"
  TQ_REGTOOL="$<TARGET_FILE:tq_regtool>"
  TQ_TEST_BUILD_VERSION="${TQ_BUILD_VERSION}"
  TQ_TEST_CMAKE="${CMAKE_COMMAND}"
  TQ_TEST_WRITE_BUILD_TIME="${PROJECT_SOURCE_DIR}/cmake/WriteBuildTime.cmake"
  TQ_TEST_LIVE_HOST="${TQ_LIVE_HOST}"
  TQ_TEST_DEV_HOST="${TQ_DEV_HOST}"
  TQ_TEST_DEV_UPLOAD_HOST="${TQ_DEV_UPLOAD_HOST}"
  TQ_TEST_DESKTOP_SERVICE_HOST="${TQ_DESKTOP_SERVICE_HOST}")

tq_gtest(tq_settings_concurrency_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_concurrency_test.cpp
  ENTRY ${tq_settings_entry}
  LIBS tq_common
  LABELS concurrency
  ENV XDG_CONFIG_HOME=${tq_settings_static_home}/.config)

# The install id file, the product id and the installation token.
tq_gtest(tq_install_id_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_id_test.cpp
  ENTRY ${tq_settings_entry}
  LIBS tq_common chatter_test_support
  ENV XDG_CONFIG_HOME=${tq_settings_static_home}/.config)

# The value files under the settings store: scripts/fuzz.sh settings_value_file_fuzzer.
tq_fuzzer(settings_value_file_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ValueFileFuzzer.cpp
  LIBS tq_common tq_test_support
  ENV XDG_CONFIG_HOME=${tq_settings_static_home}/.config)
