# Logging: log lines into the ring, plain and encrypted, from 1 and 8 threads (docs/benchmarks.md).
add_executable(bench_logging ${CMAKE_CURRENT_LIST_DIR}/LoggingBenchmark.cpp)
target_include_directories(bench_logging PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(bench_logging PRIVATE tq_common tq_platform benchmark::benchmark)
tq_warnings(bench_logging)
