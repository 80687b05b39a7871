# The crash reporter: a child program that fails in every way the reporter hooks (a plain
# executable: a test framework's own handlers would get in the way), a driver that checks
# its reports with independent tools (addr2line, openssl), and tests of the report's parts.
set(crash_test_dir ${CMAKE_CURRENT_LIST_DIR})

# Every test process builds the logging library before main from the settings under
# XDG_CONFIG_HOME: a folder that is never created, so the real user's settings are never
# read. Children get a prepared store of their own.
set(crash_test_env
  XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/crash-no-settings
  HOME=${CMAKE_CURRENT_BINARY_DIR}/crash-no-home)

# Symbols and line tables for the stack walker (GCC's libbacktrace) and the heap-free
# demangler (libiberty).
set(crash_symbol_libs backtrace iberty)

add_executable(tq_crash_child ${crash_test_dir}/CrashChild.cpp)
target_include_directories(tq_crash_child PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tq_crash_child PRIVATE tq_common_utils tq_common_settings tq_chatter_lib tq_platform
                      ${crash_symbol_libs} Threads::Threads)
tq_warnings(tq_crash_child)

add_library(crash_test_support STATIC ${crash_test_dir}/CrashTestSupport.cpp ${crash_test_dir}/CrashTestSupport.h)
target_include_directories(crash_test_support PUBLIC ${PROJECT_SOURCE_DIR}/src ${crash_test_dir})
target_link_libraries(crash_test_support PUBLIC tq_common_settings tq_platform tq_test_support GTest::gtest)
tq_warnings(crash_test_support)

tq_gtest(test_crash_report
  SOURCES ${crash_test_dir}/CrashReportTest.cpp
  LIBS crash_test_support tq_common_utils tq_chatter_lib tq_platform ${crash_symbol_libs} GTest::gtest_main
  ENV ${crash_test_env})
target_compile_definitions(test_crash_report PRIVATE TQ_CRASH_CHILD="$<TARGET_FILE:tq_crash_child>")
add_dependencies(test_crash_report tq_crash_child)

tq_gtest(test_crash_report_parts
  SOURCES ${crash_test_dir}/CrashReportPartsTest.cpp
  LIBS crash_test_support tq_common_utils tq_chatter_lib tq_platform ${crash_symbol_libs} GTest::gtest_main
  ENV ${crash_test_env})

# GCC 12 under AddressSanitizer warns about std::regex's own internals (maybe-uninitialized
# inside libstdc++'s headers); the optimised builds do not.
if(TQ_SANITIZE STREQUAL "address")
  foreach(target crash_test_support test_crash_report test_crash_report_parts)
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endforeach()
endif()
