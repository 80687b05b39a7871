# Hub link: frame and receipt round trip beside raw TCP, pooled sends, frame build and
# parse (docs/benchmarks.md, "Hub link").
add_executable(bench_comms ${CMAKE_CURRENT_LIST_DIR}/HubLinkBenchmark.cpp)
target_include_directories(bench_comms PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(bench_comms PRIVATE tq_comms benchmark::benchmark)
tq_warnings(bench_comms)
