# The overlay's grey over a 3840x2160 desktop image: the first paint and a crosshairs
# repaint, beside the former full-size grey copy drawn as the window's background
# (docs/benchmarks.md, "Start-up").
add_executable(bench_overlay_grey ${CMAKE_CURRENT_LIST_DIR}/OverlayGreyBenchmark.cpp)
target_link_libraries(bench_overlay_grey PRIVATE tq_screenshot_app benchmark::benchmark)
tq_warnings(bench_overlay_grey)
