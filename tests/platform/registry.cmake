# Tests of the registry stand-in (src/platform/registry/) and its tool tq_regtool.
# What runs before main sees XDG_CONFIG_HOME in the build tree, never the real ~/.config;
# main then gives the process, and each test, a temporary folder of its own.
# (One variable only: tq_gtest's ENV keeps just the first of several.)
set(tq_registry_static_home ${CMAKE_BINARY_DIR}/test-homes/registry)

add_executable(tq_registry_helper ${CMAKE_CURRENT_LIST_DIR}/registry_helper.cpp)
target_include_directories(tq_registry_helper PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tq_registry_helper PRIVATE tq_platform)
tq_warnings(tq_registry_helper)

foreach(suite registry registry_concurrency)
  if(suite STREQUAL "registry_concurrency")
    set(labels LABELS concurrency)
  else()
    set(labels "")
  endif()
  tq_gtest(tq_${suite}_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${suite}_test.cpp
    ENTRY settings-sandbox no-user-profile
    LIBS tq_platform
    ${labels}
    ENV XDG_CONFIG_HOME=${tq_registry_static_home}/.config)
  add_dependencies(tq_${suite}_tests tq_registry_helper tq_regtool)
  target_compile_definitions(tq_${suite}_tests PRIVATE
    TQ_REGISTRY_HELPER="$<TARGET_FILE:tq_registry_helper>"
    TQ_REGTOOL="$<TARGET_FILE:tq_regtool>")
endforeach()

# The install step that writes an installation value (scripts/set-installation-value.sh).
add_test(NAME registry_installation_value_script
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/installation_value_test.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE:tq_regtool>)
set_tests_properties(registry_installation_value_script PROPERTIES
  ENVIRONMENT "XDG_CONFIG_HOME=${tq_registry_static_home}/.config")
