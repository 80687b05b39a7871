#include "platform/grab/RootGrabHelper.h"

#include "platform/grab/RootGrabHandOver.h"
#include "platform/grab/XcbRootGrab.h"
#include "platform/process/FileDescriptor.h"
#include "platform/x11/XcbDisplay.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

const char kHelperName[] = "tq-grab-helper";

// The helper's standard streams go nowhere: a reader of the program's output (a pipe)
// sees its end when the program ends, not when the helper does.
void detachStandardStreams()
{
    const FileDescriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nothing.isValid())
        return;
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream)
        ::dup2(nothing.get(), stream);
}

void runHelper(int socket, const std::string& displayName, std::chrono::seconds lifetime)
{
    ::prctl(PR_SET_NAME, kHelperName, 0, 0, 0);
    ::alarm(static_cast<unsigned>(lifetime.count()));
    detachStandardStreams();
    const XcbDisplay display(displayName);
    XcbRootGrab grab(display);
    const RootPixels pixels = grab.grabForHandOver(grab.rootArea());
    if (pixels.isNull() || !sendRootGrab(socket, pixels))
        sendNoRootGrab(socket);
}

}  // namespace

int startRootGrabHelper(const std::string& displayName, std::chrono::seconds lifetime)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return -1;
    FileDescriptor programEnd(ends[0]);
    FileDescriptor helperEnd(ends[1]);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The helper is the grandchild; its parent ends at once and is reaped below.
        if (::fork() != 0)
            ::_exit(0);
        programEnd.reset();
        runHelper(helperEnd.get(), displayName, lifetime);
        ::_exit(0);
    }
    helperEnd.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const int flags = ::fcntl(programEnd.get(), F_GETFD);
    if (flags < 0 || ::fcntl(programEnd.get(), F_SETFD, flags & ~FD_CLOEXEC) != 0)
        return -1;
    return programEnd.release();
}
