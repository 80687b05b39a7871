#pragma once

#include <cstdint>

// The kind of platform a program runs on.
enum mach_type : std::uint32_t {
    MachNone = 0,
    MachWin32 = 1,
    MachOsx = 2,
    MachIos = 3,
    MachAndroid = 4,
    MachInvalid = 5,
};

// "None", "Win32", "OSX", "IOS", "Android"; any other value gives "Invalid".
const char* platformName(mach_type type);
