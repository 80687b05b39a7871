# Writes the source that holds the build time: run by the build (cmake -P) every time,
# so the time is that of the build of the program, not of the first configure.
#   cmake -DOUTPUT=<file.cpp> -P WriteBuildTime.cmake
# string(TIMESTAMP) takes SOURCE_DATE_EPOCH from the environment when it is set, so a
# reproducible build writes the same file every time; the file is only rewritten when
# its text changes, so such a build recompiles nothing.
if(NOT OUTPUT)
  message(FATAL_ERROR "WriteBuildTime.cmake: OUTPUT is not set")
endif()
string(TIMESTAMP tq_build_time "%Y%m%dT%H%M%S" UTC)
set(tq_text "// Written by the build (cmake/WriteBuildTime.cmake); do not edit.
#include \"common/settings/BuildTime.h\"

namespace BuildTime {

const char* isoText()
{
    return \"${tq_build_time}\";
}

}  // namespace BuildTime
")
set(tq_previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" tq_previous)
endif()
if(NOT tq_previous STREQUAL tq_text)
  file(WRITE "${OUTPUT}" "${tq_text}")
endif()
