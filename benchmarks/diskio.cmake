# Disk I/O: file digests of 1 GiB beside sha256sum/md5sum, merge_move of 10,000 files
# beside mv (docs/benchmarks.md, "Disk I/O").
add_executable(bench_diskio ${CMAKE_CURRENT_LIST_DIR}/DiskIOBenchmark.cpp)
target_include_directories(bench_diskio PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(bench_diskio PRIVATE tq_common_diskio tq_common_encryption benchmark::benchmark)
tq_warnings(bench_diskio)
