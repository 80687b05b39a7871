#include "common/utils/StorageFolder.h"

#include "common/chatter_lib/LogLine.h"
#include "platform/process/PrivateFolder.h"

#include <cstdio>
#include <cstring>
#include <ostream>

namespace StorageFolder {

namespace {

std::string octal(unsigned mode)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%o", mode);
    return digits;
}

}  // namespace

int prepare(const std::string& folder)
{
    const PrivateFolder::Result result = PrivateFolder::make(folder);
    const std::string was = octal(result.previousMode);
    if (result.tightened) {
        logInformation() << "Storage folder" << folder
                         << "was open to other users (mode " + was + "), now mode " +
                                octal(PrivateFolder::kMode)
                         << std::endl;
    } else if (result.tightenError != 0) {
        logWarning() << "Storage folder" << folder
                     << "is open to other users (mode " + was + ") and cannot be changed:"
                     << std::strerror(result.tightenError) << std::endl;
    }
    return result.error;
}

}  // namespace StorageFolder
