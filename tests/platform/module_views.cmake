# The symbolizer's release of the pages of module-file views outside the modules' segments,
# checked against the kernel's own account of each mapping (/proc/self/smaps) and against
# readelf's program headers.
tq_gtest(tq_platform_module_views_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModuleFileViewsTest.cpp
  LIBS tq_platform tq_test_support GTest::gtest_main)
target_include_directories(tq_platform_module_views_tests PRIVATE ${PROJECT_SOURCE_DIR}/src
                           ${PROJECT_SOURCE_DIR}/tests)

# GCC 12 under AddressSanitizer warns about std::regex's own internals (maybe-uninitialized
# inside libstdc++'s headers); the optimised builds do not.
if(TQ_SANITIZE STREQUAL "address")
  target_compile_options(tq_platform_module_views_tests PRIVATE -Wno-maybe-uninitialized)
endif()
