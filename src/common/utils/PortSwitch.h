#pragma once

#include <cstdint>

// The hub's local TCP port comes from the command line as "-p" followed by the
// port in decimal. These functions remove every such pair from an argument list
// and store the value in *port, which keeps the caller's value when no valid
// switch is given (several switches: the last valid value wins). A value that is
// not a decimal number from 1 to 65535 is logged at level Critical and ignored.
// The result is false only when a "-p" stands last (it has no value).

// Works in place: the kept pointers move to the front of argv and *argc shrinks;
// entries past the new count keep their old pointers.
bool parsePortSwitch(int* argc, char** argv, std::uint32_t* port);
bool parsePortSwitchWide(int* argc, char16_t** argv, std::uint32_t* port);

// Leaves argv alone and hands back a new list of copies of the kept arguments
// (no terminating null entry), to be released with freeArgv. On a false result
// nothing is handed back and *newArgc is 0.
bool parsePortSwitchCopy(int argc, char** argv, int* newArgc, char*** newArgv, std::uint32_t* port);
void freeArgv(int argc, char** argv);
