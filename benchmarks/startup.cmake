# Start-up: process start to the overlay mapped on a 4K Xvfb desktop (docs/benchmarks.md,
# "Start-up"). Run with benchmarks/startup.sh or the target benchmark_startup.
add_executable(bench_startup_map_timer ${CMAKE_CURRENT_LIST_DIR}/StartupMapTimer.cpp)
target_link_libraries(bench_startup_map_timer PRIVATE PkgConfig::XCB)
tq_warnings(bench_startup_map_timer)
add_custom_target(benchmark_startup
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/startup.sh ${PROJECT_BINARY_DIR}
  DEPENDS tq_screenshot bench_startup_map_timer
  USES_TERMINAL)
# Start-up as the user sees it: first visible paint and peak memory, and key-readiness
# (benchmarks/startup.sh, beside flameshot).
add_executable(bench_first_paint ${CMAKE_CURRENT_LIST_DIR}/FirstPaintTimer.cpp)
target_link_libraries(bench_first_paint PRIVATE PkgConfig::XCB)
tq_warnings(bench_first_paint)
add_dependencies(benchmark_startup bench_first_paint)
