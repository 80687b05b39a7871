# The image blur over 3840x2160 and one blur report of the editing window, beside
# ImageMagick's blur (docs/benchmarks.md, "Image blur").
add_executable(bench_blur ${CMAKE_CURRENT_LIST_DIR}/BlurBenchmark.cpp)
target_link_libraries(bench_blur PRIVATE tq_screenshot_app benchmark::benchmark)
tq_warnings(bench_blur)
