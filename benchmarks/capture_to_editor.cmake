# Capture to editing window on a 4K Xvfb desktop (docs/benchmarks.md, "Capture to editing
# window"). Run with benchmarks/capture_to_editor.sh or the target benchmark_capture_to_editor.
find_package(PNG REQUIRED)
add_executable(bench_capture_to_editor ${CMAKE_CURRENT_LIST_DIR}/CaptureToEditor.cpp)
target_link_libraries(bench_capture_to_editor PRIVATE tq_screenshot_app PNG::PNG)
tq_warnings(bench_capture_to_editor)
add_custom_target(benchmark_capture_to_editor
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/capture_to_editor.sh ${PROJECT_BINARY_DIR}
  DEPENDS bench_capture_to_editor
  USES_TERMINAL)
