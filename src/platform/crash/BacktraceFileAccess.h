#pragma once

namespace platform {

// Which files GCC's libbacktrace may open while it reads debug information. The library
// opens every file through backtrace_open, which this module provides in place of the
// library's own (so the linker never takes that one from libbacktrace.a): the modules
// themselves always, the separate debug files of the system's debug packages (under
// kSystemDebugFolder, found by build id or debug link) only while they are allowed. Those
// files' compressed sections are inflated into memory that the library keeps for good
// (tens of MB for the C library alone), so a program may prefer the modules' own symbol
// tables there, as on a machine without debug packages.
//
// The switch is process-wide, as the library's state is; it is an atomic read by the
// opening, which may run in a fault handler (a report that reads the debug information
// itself): both functions of the library's file access are async-signal-safe.

// Where Debian's debug packages put separate debug files.
inline constexpr const char* kSystemDebugFolder = "/usr/lib/debug";

// Whether path names a file inside kSystemDebugFolder (the folder itself included).
bool isInSystemDebugFolder(const char* path);

void allowSystemDebugFiles(bool allowed);
bool systemDebugFilesAllowed();

}  // namespace platform
