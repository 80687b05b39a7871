/*
 * Maps a platform value to fixed text; MachInvalid and out-of-range values share the default
 * branch.
 */
#include "common/utils/PlatformName.h"

const char* platformName(mach_type type)
{
    switch (type) {
    case MachNone: return "None";
    case MachWin32: return "Win32";
    case MachOsx: return "OSX";
    case MachIos: return "IOS";
    case MachAndroid: return "Android";
    default: return "Invalid";
    }
}
