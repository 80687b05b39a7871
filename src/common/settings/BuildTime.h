#pragma once

// The time the program was built, in ISO basic form (yyyymmddThhmmss, UTC), or the time
// SOURCE_DATE_EPOCH names when the build sets it. Defined by a source the build writes
// afresh every time, in a library of its own (tq_build_time): it is linked only into the
// programs that ask for the build time (Settings::getBuildTime), so a new build time
// recompiles one small object and relinks only those.
namespace BuildTime {

const char* isoText();

}  // namespace BuildTime
