#include "platform/x11/SessionBus.h"

#include "platform/process/OriginalEnvironment.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

const char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
const char kRuntimeFolderVariable[] = "XDG_RUNTIME_DIR";
const char kUserBusName[] = "/bus";
// The D-Bus address on which every connection fails without trying anything.
const char kDisabledAddress[] = "disabled:";
const char kUnixPathAddress[] = "unix:path=";

bool isSet(const char* value)
{
    return value != nullptr && value[0] != '\0';
}

}  // namespace

namespace SessionBus {

bool present()
{
    return !address().empty();
}

std::string address()
{
    const char* variable = std::getenv(kAddressVariable);
    if (isSet(variable))
        return variable;
    const char* runtimeFolder = std::getenv(kRuntimeFolderVariable);
    if (!isSet(runtimeFolder))
        return {};
    const std::string socket = std::string(runtimeFolder) + kUserBusName;
    struct stat status {};
    if (::stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return {};
    return kUnixPathAddress + socket;
}

bool disableAutolaunchWhenAbsent()
{
    if (present())
        return false;
    // Only for this program: a program it starts may start a bus of its own.
    OriginalEnvironment::remember(kAddressVariable);
    return ::setenv(kAddressVariable, kDisabledAddress, 1) == 0;
}

}  // namespace SessionBus
