#include "platform/x11/ClipboardKeeper.h"

#include "platform/process/DescriptorIo.h"
#include "platform/process/FileDescriptor.h"
#include "platform/process/OriginalEnvironment.h"
#include "platform/x11/XcbDisplay.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr char kManagerSelection[] = "CLIPBOARD_MANAGER";
constexpr std::chrono::milliseconds kExitPollInterval{10};

// The spawn attributes and file actions, destroyed when they go.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The exit status of the child within the time; -1 when it did not end or failed.
int waitForExit(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kExitPollInterval);
    }
    // An owner that hangs before the background is not left as a zombie.
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace

ClipboardKeeper::ClipboardKeeper(std::vector<std::string> ownerCommand,
                                 std::chrono::milliseconds startTimeout)
    : m_ownerCommand(std::move(ownerCommand)), m_startTimeout(startTimeout)
{
}

std::vector<std::string> ClipboardKeeper::defaultOwnerCommand(const std::string& displayName)
{
    std::vector<std::string> command{"xclip"};
    if (!displayName.empty())
        command.insert(command.end(), {"-display", displayName});
    command.insert(command.end(), {"-selection", "clipboard", "-t", "image/png", "-i"});
    return command;
}

bool ClipboardKeeper::managerRunning(const std::string& displayName)
{
    const XcbDisplay display(displayName);
    if (!display.isConnected())
        return false;
    xcb_connection_t* c = display.connection();
    // Only if it exists: a selection nobody has named has no owner.
    XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c,
        xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(kManagerSelection)),
                        kManagerSelection),
        nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

bool ClipboardKeeper::startOwner(const std::string& png) const
{
    if (m_ownerCommand.empty())
        return false;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    FileDescriptor ours(ends[0]);
    FileDescriptor theirs(ends[1]);

    SpawnSetup setup;
    // Standard input is the image; nothing it prints reaches our streams; none of our
    // other descriptors (the X connection, the hub's sockets) stays open in it.
    posix_spawn_file_actions_adddup2(&setup.actions, theirs.get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    // A session of its own: it outlives this process and its terminal.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID);

    std::vector<char*> argv;
    for (const std::string& arg : m_ownerCommand)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const OriginalEnvironment::Block environment;
    if (::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(),
                       environment.get()) != 0)
        return false;
    theirs.reset();

    // No SIGPIPE when the owner has gone early: the failure is reported instead.
    const bool sent = DescriptorIo::sendAll(ours.get(), png.data(), png.size()) == 0;
    // End of input: the owner goes to the background with what it has read.
    ours.reset();
    const int status = waitForExit(pid, m_startTimeout);
    return sent && status == 0;
}
