// Moving whole buffers through descriptors: every byte in order through short transfers
// and interruptions by a signal (a pipe or a socket filled to capacity, a thread blocked
// in the call and a handler without SA_RESTART), the system's reason for a failure (a
// full disk, a reader that has gone) and the owner that closes each descriptor once.
#include "platform/process/DescriptorIo.h"
#include "platform/process/FileDescriptor.h"
#include "support/FileText.h"
#include "support/ScopedSignalAction.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

constexpr auto kWaitTimeout = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(1);
constexpr int kInterruptions = 3;
constexpr int kInterruptSignal = SIGUSR2;

std::atomic<int> g_interrupted{0};

// The handler of kInterruptSignal, set without SA_RESTART: a call blocked when the signal
// comes returns what it moved so far, or EINTR.
extern "C" void countInterruption(int)
{
    g_interrupted.fetch_add(1);
}

// Bytes that show any one lost, doubled or moved.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

// True when the thread sleeps in the kernel (the only call it makes is the one tested).
bool sleepsInTheKernel(pid_t thread)
{
    const std::string stat =
        tqtest::readFile("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

int queuedBytes(int fd)
{
    int queued = 0;
    return ::ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

// The two ends of a channel whose writer blocks once `capacity` bytes wait.
struct Channel {
    FileDescriptor reader;
    FileDescriptor writer;
    int capacity = 0;
};

Channel smallPipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    Channel channel{FileDescriptor(ends[0]), FileDescriptor(ends[1]), 0};
    // The smallest pipe the system has: one page.
    channel.capacity = ::fcntl(channel.writer.get(), F_SETPIPE_SZ, 4096);
    return channel;
}

Channel smallSocketPair()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return {};
    Channel channel{FileDescriptor(ends[0]), FileDescriptor(ends[1]), 0};
    const int small = 4096;
    ::setsockopt(channel.writer.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(channel.reader.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    return channel;
}

std::string drain(int fd)
{
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

TEST(DescriptorIo, WritesEveryByteInOrderThroughShortWritesAndInterruptions)
{
    struct WriteCase {
        const char* name;
        std::function<Channel()> open;
        std::function<int(int, const std::string&)> writeAll;
    };
    const WriteCase cases[] = {
        {"write to a pipe", smallPipe,
         [](int fd, const std::string& bytes) {
             return DescriptorIo::writeAll(fd, bytes.data(), bytes.size());
         }},
        {"send to a stream socket", smallSocketPair,
         [](int fd, const std::string& bytes) {
             return DescriptorIo::sendAll(fd, bytes.data(), bytes.size());
         }},
    };
    const std::string bytes = pattern(256 * 1024);
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel = c.open();
        ASSERT_TRUE(channel.writer.isValid());
        g_interrupted.store(0);
        const tqtest::ScopedSignalAction signal(kInterruptSignal, countInterruption);
        std::atomic<pid_t> writerThread{0};
        std::atomic<bool> finished{false};
        std::atomic<int> result{-1};
        std::thread writer([&] {
            writerThread.store(::gettid());
            result.store(c.writeAll(channel.writer.get(), bytes));
            finished.store(true);
        });
        // Each time the writer sleeps on the full channel a signal wakes it: the first
        // call returns the bytes it had moved (a short write), the later ones nothing
        // (EINTR), and the writer must go on after each. One that gives up has finished.
        for (int round = 0; round < kInterruptions; ++round) {
            const bool waiting = tqtest::waitUntil(
                [&] {
                    return finished.load() ||
                           (writerThread.load() != 0 && queuedBytes(channel.reader.get()) > 0 &&
                            sleepsInTheKernel(writerThread.load()));
                },
                kWaitTimeout, kPollInterval);
            if (!waiting || finished.load())
                break;
            ::pthread_kill(writer.native_handle(), kInterruptSignal);
            tqtest::waitUntil([&] { return g_interrupted.load() > round; }, kWaitTimeout,
                              kPollInterval);
        }
        std::string received;
        std::thread reader([&] { received = drain(channel.reader.get()); });
        writer.join();
        channel.writer.reset();
        reader.join();
        EXPECT_EQ(result.load(), 0) << std::strerror(result.load());
        EXPECT_EQ(g_interrupted.load(), kInterruptions);
        EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
    }
}

TEST(DescriptorIo, AReaderThatHasGoneGivesEpipeAndASocketRaisesNoSigpipe)
{
    const std::string bytes = pattern(1000);
    {
        // A socket's writer needs no SIGPIPE handling of its own: a raised one would end
        // this test.
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        FileDescriptor ours(ends[0]);
        FileDescriptor(ends[1]).reset();
        EXPECT_EQ(DescriptorIo::sendAll(ours.get(), bytes.data(), bytes.size()), EPIPE);
    }
    {
        // A write to a pipe nobody reads gives EPIPE once SIGPIPE is ignored.
        const tqtest::ScopedSignalAction ignored(SIGPIPE, SIG_IGN);
        Channel channel = smallPipe();
        ASSERT_TRUE(channel.writer.isValid());
        channel.reader.reset();
        EXPECT_EQ(DescriptorIo::writeAll(channel.writer.get(), bytes.data(), bytes.size()), EPIPE);
    }
    // Nothing open there at all.
    EXPECT_EQ(DescriptorIo::writeAll(-1, bytes.data(), bytes.size()), EBADF);
}

TEST(DescriptorIo, AFullDiskStopsTheWriteWithEnospcAfterWhatFitted)
{
    if (!tqtest::TmpfsMount::available()) {
        std::cout << "[ SKIPPED  ] mounting needs root\n";
        return;
    }
    tqtest::TempDir dir;
    tqtest::TmpfsMount disk(dir.path(), "64k");
    const std::string path = dir.file("report.log");
    const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.isValid());
    // More than the disk holds: the first write takes what fits (a short write), the next
    // one fails.
    const std::string bytes = pattern(1024 * 1024);
    EXPECT_EQ(DescriptorIo::writeAll(file.get(), bytes.data(), bytes.size()), ENOSPC);
    const std::string kept = tqtest::readFile(path);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_TRUE(bytes.compare(0, kept.size(), kept) == 0);
}

TEST(DescriptorIo, ReadsUntilTheBufferIsFullOrTheEndComes)
{
    // A packet socket gives one packet per read: three short reads, then the end.
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    FileDescriptor reader(ends[0]);
    FileDescriptor writer(ends[1]);
    for (const char* packet : {"first ", "second ", "third"})
        ASSERT_EQ(::write(writer.get(), packet, std::strlen(packet)),
                  static_cast<ssize_t>(std::strlen(packet)));
    writer.reset();
    char buffer[64] = {};
    std::size_t got = 99;
    EXPECT_EQ(DescriptorIo::readFull(reader.get(), buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(std::string(buffer, got), "first second third");

    // A file longer than the buffer: the buffer's worth, and the rest stays to be read.
    tqtest::TempDir dir;
    const std::string path = dir.file("status");
    const std::string bytes = pattern(100);
    std::ofstream(path, std::ios::binary) << bytes;
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(DescriptorIo::readFull(file.get(), buffer, 40, &got), 0);
    EXPECT_EQ(std::string(buffer, got), bytes.substr(0, 40));
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 40);

    // From an offset, leaving the position; past the end only what is there.
    EXPECT_EQ(DescriptorIo::readFullAt(file.get(), buffer, 30, 90, &got), 0);
    EXPECT_EQ(std::string(buffer, got), bytes.substr(90));
    EXPECT_EQ(DescriptorIo::readFullAt(file.get(), buffer, 20, 10, &got), 0);
    EXPECT_EQ(std::string(buffer, got), bytes.substr(10, 20));
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 40);

    // A folder cannot be read as a file: the system's reason.
    const FileDescriptor folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(DescriptorIo::readFull(folder.get(), buffer, sizeof buffer, &got), EISDIR);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(DescriptorIo::readFullAt(folder.get(), buffer, sizeof buffer, 0, &got), EISDIR);
}

TEST(DescriptorIo, AReadInterruptedWhileItWaitsGoesOnUntilTheEnd)
{
    Channel channel = smallPipe();
    ASSERT_TRUE(channel.writer.isValid());
    g_interrupted.store(0);
    const tqtest::ScopedSignalAction signal(kInterruptSignal, countInterruption);
    ASSERT_EQ(::write(channel.writer.get(), "early ", 6), 6);
    std::atomic<pid_t> readerThread{0};
    char buffer[64] = {};
    std::size_t got = 0;
    int result = -1;
    std::thread reader([&] {
        readerThread.store(::gettid());
        result = DescriptorIo::readFull(channel.reader.get(), buffer, sizeof buffer, &got);
    });
    // The reader took the early bytes and waits for more: a signal wakes it with EINTR.
    // One that gives up has finished before the late bytes come.
    const bool waiting = tqtest::waitUntil(
        [&] {
            return readerThread.load() != 0 && queuedBytes(channel.reader.get()) == 0 &&
                   sleepsInTheKernel(readerThread.load());
        },
        kWaitTimeout, kPollInterval);
    EXPECT_TRUE(waiting);
    if (waiting) {
        ::pthread_kill(reader.native_handle(), kInterruptSignal);
        EXPECT_TRUE(tqtest::waitUntil([] { return g_interrupted.load() > 0; }, kWaitTimeout,
                                      kPollInterval));
    }
    EXPECT_EQ(::write(channel.writer.get(), "late", 4), 4);
    channel.writer.reset();
    reader.join();
    EXPECT_EQ(result, 0) << std::strerror(result);
    EXPECT_EQ(std::string(buffer, got), "early late");
}

TEST(FileDescriptor, ClosesWhatItOwnsAndNothingItHandedOn)
{
    auto isOpen = [](int fd) { return ::fcntl(fd, F_GETFD) >= 0; };
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int first = ends[0];
    const int second = ends[1];
    {
        FileDescriptor owner(first);
        FileDescriptor moved(std::move(owner));
        EXPECT_FALSE(owner.isValid());
        EXPECT_EQ(moved.get(), first);
        // Taking another closes the one it had.
        moved = FileDescriptor(second);
        EXPECT_FALSE(isOpen(first));
        EXPECT_TRUE(isOpen(second));
        // Handed on: still open after the owner has gone.
        EXPECT_EQ(moved.release(), second);
    }
    EXPECT_TRUE(isOpen(second));
    {
        const FileDescriptor owner(second);
    }
    EXPECT_FALSE(isOpen(second));
}

}  // namespace
