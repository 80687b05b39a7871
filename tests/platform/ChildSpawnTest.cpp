#include "platform/process/ChildSpawn.h"
#include "platform/x11/ClipboardKeeper.h"

#include "support/FileText.h"
#include "support/ScopedSignalAction.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

namespace {

// The child writes what the kernel says of its signals and descriptors into a file, then
// copies its input into another. The shell reads its own status with built-ins only: while
// it waits for a command it has started, it blocks every signal for a moment, and a
// command reading the status then would see that.
const char kReport[] =
    "while IFS= read -r line; do case \"$line\" in SigIgn:*|SigBlk:*) printf '%s\\n' "
    "\"$line\";; esac; done < /proc/$$/status > \"$1\"; ls /proc/$$/fd >> \"$1\"; "
    "cat > \"$2\"";

constexpr int kHeldDescriptor = 200;

// Whether the signal is in the set of the /proc status line that begins with the label.
bool signalIn(const std::string& status, const std::string& label, int signal)
{
    const std::size_t at = status.find(label);
    if (at == std::string::npos)
        return true;
    const unsigned long long set = std::stoull(status.substr(at + label.size()), nullptr, 16);
    return (set >> (signal - 1)) & 1u;
}

// What this process ignores and blocks while a test runs, as the program does (a broken
// pipe ignored from the start, signals blocked on threads).
class IgnoredAndBlocked {
public:
    IgnoredAndBlocked()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &m_mask);
    }
    ~IgnoredAndBlocked() { ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr); }
    IgnoredAndBlocked(const IgnoredAndBlocked&) = delete;
    IgnoredAndBlocked& operator=(const IgnoredAndBlocked&) = delete;

private:
    const tqtest::ScopedSignalAction m_pipe{SIGPIPE, SIG_IGN};
    sigset_t m_mask{};
};

}  // namespace

// The child starts with default signals, an empty mask and only the standard descriptors,
// whatever this process ignores, blocks or holds open; its input arrives whole.
TEST(ChildSpawn, ChildGetsTheInputDefaultSignalsAndOnlyTheStandardDescriptors)
{
    tqtest::TempDir dir;
    const std::string report = dir.file("report");
    const std::string copy = dir.file("copy");
    // Without O_CLOEXEC, at a number of its own: it must not reach the child.
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    const int held = ::fcntl(opened, F_DUPFD, kHeldDescriptor);
    ::close(opened);
    ASSERT_GE(held, kHeldDescriptor);
    const std::string input(256 * 1024, 'x');
    ChildSpawn::Started child;
    {
        const IgnoredAndBlocked signals;
        child = ChildSpawn::startWithInput({"sh", "-c", kReport, "sh", report, copy}, input, false);
    }
    ::close(held);
    ASSERT_GT(child.pid, 0) << child.error;
    EXPECT_TRUE(child.inputSent);
    const int status = ChildSpawn::waitForExit(child.pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(tqtest::readFile(copy), input);
    const std::string text = tqtest::readFile(report);
    EXPECT_FALSE(signalIn(text, "SigIgn:", SIGPIPE)) << text;
    EXPECT_FALSE(signalIn(text, "SigBlk:", SIGUSR1)) << text;
    const std::vector<std::string> lines = tqtest::splitLines(text);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::to_string(held)), 0) << text;
    for (const char* standard : {"0", "1", "2"})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), standard), 1) << text;
}

TEST(ChildSpawn, AProgramThatCannotBeStartedSaysWhy)
{
    const ChildSpawn::Started child = ChildSpawn::start({"/nonexistent/program"}, true);
    EXPECT_EQ(child.pid, -1);
    EXPECT_EQ(child.error, ENOENT);
    EXPECT_EQ(ChildSpawn::start({}, false).error, EINVAL);
}

// The clipboard's owner (xclip) is started the same way: a broken pipe this program ignores
// is not ignored there.
TEST(ChildSpawn, TheClipboardOwnerStartsWithDefaultSignals)
{
    tqtest::TempDir dir;
    const std::string report = dir.file("report");
    const std::string copy = dir.file("copy");
    bool started = false;
    {
        const IgnoredAndBlocked signals;
        started = ClipboardKeeper({"sh", "-c", kReport, "sh", report, copy}).startOwner("png");
    }
    ASSERT_TRUE(started);
    EXPECT_EQ(tqtest::readFile(copy), "png");
    const std::string text = tqtest::readFile(report);
    EXPECT_FALSE(signalIn(text, "SigIgn:", SIGPIPE)) << text;
    EXPECT_FALSE(signalIn(text, "SigBlk:", SIGUSR1)) << text;
}

// An owner that hangs before it reads (its display does not answer) must not hold the
// program at its end: the image is more than a socket takes without a reader.
TEST(ChildSpawn, AClipboardOwnerThatNeverReadsIsGivenUpWithinItsTime)
{
    const std::string image(8 << 20, 'p');
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        ClipboardKeeper({"sleep", "120"}, std::chrono::milliseconds(300)).startOwner(image));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60))
        << "the owner's own end, not the time limit, let the program go";
}
