// tq_screenshot as users start it: starts the grab helper, which grabs the desktop while
// the program proper is loaded, and then becomes the program proper (same process, same
// arguments and environment). It loads only the C and C++ libraries and xcb, so that the
// grab starts within a millisecond or two.
#include "platform/grab/RootGrabHandOver.h"
#include "platform/grab/RootGrabHelper.h"
#include "platform/x11/XcbDisplay.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The program proper, relative to the folder of this executable: in the build tree, and
// where the installed layout puts it (bin/ and libexec/<package>/).
const char* const kProgramProper[] = {"libexec/tq_screenshot", TQ_INSTALLED_PROGRAM_PROPER};
// The exit code when the program proper cannot be started (as a shell gives).
constexpr int kCannotStart = 127;

// The program proper: the first of its places that holds an executable, else the first
// place (to name in the message); empty when this executable's path cannot be read.
std::string programProperPath()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    const std::string path(self, std::size_t(length));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    const std::string folder = path.substr(0, slash + 1);
    for (const char* place : kProgramProper) {
        if (::access((folder + place).c_str(), X_OK) == 0)
            return folder + place;
    }
    return folder + kProgramProper[0];
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string program = programProperPath();
    if (program.empty()) {
        std::fprintf(stderr, "tq_screenshot: cannot find the program's own path: %s\n",
                     std::strerror(errno));
        return kCannotStart;
    }
    if (::access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "tq_screenshot: cannot start %s: %s\n", program.c_str(),
                     std::strerror(errno));
        return kCannotStart;
    }
    const int socket = startRootGrabHelper(XcbDisplay::nameFromArguments(argc, argv));
    if (socket >= 0)
        ::setenv(kRootGrabSocketVariable, std::to_string(socket).c_str(), 1);
    else
        ::unsetenv(kRootGrabSocketVariable);
    // argv[0] stays as it was: Qt names the application (and the windows' class) after it.
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "tq_screenshot: cannot start %s: %s\n", program.c_str(),
                 std::strerror(errno));
    return kCannotStart;
}
