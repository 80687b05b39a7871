// A program that fails on request, in every way the crash reporter hooks, for the crash
// report tests. It runs outside any test framework, whose own handlers would get in the way.
//
//   tq_crash_child <mode> [file]
//
// Before it fails it logs a marker line, starts worker threads that park themselves, and
// prints its pid and its thread ids ("pid <n>", "tasks <id> <id> ...").

#include "common/chatter_lib/LogLine.h"
#include "common/utils/SignalHandler.h"
#include "platform/crash/SignalThreadSuspender.h"
#include "platform/crash/Symbolizer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kPrefix = "tq_screenshot";
// The limit a test uses for a thread that never answers, instead of the program's.
constexpr std::chrono::milliseconds kShortAnswerTimeout{200};

// Workers wait here until main lets them go.
struct ParkingLot {
    std::mutex mutex;
    std::condition_variable changed;
    int parked = 0;
    bool released = false;
    int resumed = 0;
};

__attribute__((noinline)) void parkedWorker(ParkingLot& lot, bool blockSuspension)
{
    utils::SignalHandler::prepareCurrentThread();
    if (blockSuspension) {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, platform::SignalThreadSuspender::signalNumber());
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    }
    std::unique_lock<std::mutex> lock(lot.mutex);
    ++lot.parked;
    lot.changed.notify_all();
    lot.changed.wait(lock, [&] { return lot.released; });
    ++lot.resumed;
}

class Workers {
public:
    Workers(int count, int blocking)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back(parkedWorker, std::ref(lot), i < blocking);
        std::unique_lock<std::mutex> lock(lot.mutex);
        lot.changed.wait(lock, [&] { return lot.parked == count; });
    }
    ~Workers() { releaseAndJoin(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    int releaseAndJoin()
    {
        {
            const std::lock_guard<std::mutex> lock(lot.mutex);
            lot.released = true;
        }
        lot.changed.notify_all();
        for (std::thread& thread : threads) {
            if (thread.joinable())
                thread.join();
        }
        return lot.resumed;
    }

private:
    ParkingLot lot;
    std::vector<std::thread> threads;
};

void printTasks()
{
    std::printf("pid %d\ntasks", static_cast<int>(getpid()));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        std::printf(" %s", entry.path().filename().c_str());
    std::printf("\n");
    std::fflush(stdout);
}

// The failures. Sanitizers stay out of them: each must reach the processor as it is.
#define CRASH_FUNCTION __attribute__((noinline, no_sanitize("address", "undefined")))

CRASH_FUNCTION void crashByNullWrite()
{
    // Volatile both ways: neither the pointer's value nor the store may be reasoned away.
    volatile int* volatile target = nullptr;
    *target = 1;
}

CRASH_FUNCTION void crashByIntegerDivision()
{
    // Both operands unknown to the compiler, so that it must emit the division itself.
    volatile int numerator = 1;
    volatile int zero = 0;
    volatile int result = numerator / zero;
    (void)result;
}

volatile bool keepRecursing = true;

CRASH_FUNCTION int recurseForever(int depth)
{
    volatile char padding[512];
    padding[0] = static_cast<char>(depth);
    if (keepRecursing)
        return recurseForever(depth + 1) + padding[0];
    return padding[0];
}

[[noreturn]] __attribute__((noinline)) void throwRuntimeError()
{
    throw std::runtime_error("escaped a noexcept function");
}

__attribute__((noinline)) void throwThroughNoexcept() noexcept
{
    throwRuntimeError();
}

CRASH_FUNCTION void crashByAbort()
{
    std::abort();
}

CRASH_FUNCTION void crashByIllegalInstruction()
{
    __builtin_trap();
}

CRASH_FUNCTION void crashByBreakpoint()
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("int3");
#else
    raise(SIGTRAP);
#endif
}

CRASH_FUNCTION void crashByFloatDivision()
{
    feenableexcept(FE_DIVBYZERO);
    volatile double numerator = 1.0;
    volatile double zero = 0.0;
    volatile double result = numerator / zero;
    (void)result;
}

// Reading a page of a mapped file beyond the file's end.
CRASH_FUNCTION void crashByBusError(const char* path)
{
    const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    std::printf("bus-address %p\n", page);
    std::fflush(stdout);
    volatile char value = *static_cast<volatile char*>(page);
    (void)value;
}

// A second failure while the first report is being written. The first thread's report asks
// this ring for its snapshot while it holds the report lock: only then does the second
// thread fail, and the ring gives it time to reach the lock before the report goes on.
class SecondFailureRing : public utils::CrashRingSource {
public:
    static constexpr std::chrono::milliseconds kTimeToReachTheLock{300};

    void lockSnapshot(const cbd*& slots, int& count, int& oldest) override
    {
        slots = nullptr;
        count = 0;
        oldest = -1;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            go = true;
        }
        changed.notify_all();
        std::this_thread::sleep_for(kTimeToReachTheLock);
    }
    int nextIndex(int) override { return -1; }
    void unlockSnapshot() override {}

    void waitForTheFirstReport()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return go; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool go = false;
};

int failTwice(SecondFailureRing& ring)
{
    std::atomic<int> started{0};
    std::thread second([&] {
        utils::SignalHandler::prepareCurrentThread();
        ++started;
        ring.waitForTheFirstReport();
        crashByNullWrite();
    });
    std::thread first([&] {
        utils::SignalHandler::prepareCurrentThread();
        while (started.load() != 1)
            std::this_thread::yield();
        printTasks();
        crashByNullWrite();
    });
    first.join();
    second.join();
    return 3;
}

// A ring whose snapshot faults: the fault inside the report must end the process at once.
class FaultingRing : public utils::CrashRingSource {
public:
    void lockSnapshot(const cbd*&, int&, int&) override { crashByNullWrite(); }
    int nextIndex(int) override { return -1; }
    void unlockSnapshot() override {}
};

int dumpWithWorkers(int workers, int blocking, int reports)
{
    Workers parked(workers, blocking);
    printTasks();
    for (int i = 0; i < reports; ++i) {
        logInformation() << "crash child dump" << i;
        utils::SignalHandler::dumpCircularBuffer();
    }
    std::printf("continued after the report\n");
    std::printf("workers resumed %d\n", parked.releaseAndJoin());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tq_crash_child <mode> [file]\n");
        return 2;
    }
    const std::string mode = argv[1];
    SecondFailureRing* secondFailureRing = nullptr;
    // The failures are on purpose: no core files, whatever the system's core handler.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0);

    if (mode == "dump-blocked-thread") {
        utils::CrashReporterOptions options;
        options.suspendAnswerTimeout = kShortAnswerTimeout;
        utils::SignalHandler::install(kPrefix, std::move(options));
    } else if (mode == "two-faults") {
        utils::CrashReporterOptions options;
        auto ring = std::make_unique<SecondFailureRing>();
        secondFailureRing = ring.get();
        options.ring = std::move(ring);
        utils::SignalHandler::install(kPrefix, std::move(options));
    } else if (mode == "dump-faulting-ring") {
        utils::CrashReporterOptions options;
        options.ring = std::make_unique<FaultingRing>();
        utils::SignalHandler::install(kPrefix, std::move(options));
    } else if (mode == "unread-symbols-null-write" || mode == "reading-symbols-null-write") {
        // The debug information is not read at installation: the report reads it itself,
        // or waits for the reading that prepareSymbols started on the reporter's thread.
        utils::CrashReporterOptions options;
        options.readSymbolsAtInstall = false;
        utils::SignalHandler::install(kPrefix, std::move(options));
    } else if (mode == "abort-with-system-debug-files") {
        utils::CrashReporterOptions options;
        options.systemDebugFiles = true;
        utils::SignalHandler::install(kPrefix, std::move(options));
    } else {
        utils::SignalHandler::install(kPrefix);
    }
    // Ignored: the first installation stays.
    utils::SignalHandler::install("tq_ignored");
    logInformation() << "crash child marker" << mode;

    if (mode == "dump-threads")
        return dumpWithWorkers(3, 0, 2);
    if (mode == "dump-blocked-thread")
        return dumpWithWorkers(2, 1, 1);
    if (mode == "dump-faulting-ring")
        return dumpWithWorkers(1, 0, 1);
    if (mode == "two-faults")
        return failTwice(*secondFailureRing);

    const std::map<std::string, std::function<void()>> crashes = {
        {"null-write", crashByNullWrite},
        {"unread-symbols-null-write", crashByNullWrite},
        {"reading-symbols-null-write", crashByNullWrite},
        {"integer-division", crashByIntegerDivision},
        {"stack-overflow", [] { recurseForever(0); }},
        {"noexcept-throw", throwThroughNoexcept},
        {"abort", crashByAbort},
        {"abort-with-system-debug-files", crashByAbort},
        {"illegal-instruction", crashByIllegalInstruction},
        {"breakpoint", crashByBreakpoint},
        {"float-division", crashByFloatDivision},
        {"bus-error", [&] { crashByBusError(argc > 2 ? argv[2] : "bus-error.bin"); }},
    };
    const auto crash = crashes.find(mode);
    if (crash == crashes.end()) {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    Workers parked(1, 0);
    printTasks();
    // The reading thread is not among the tasks listed: it has ended when the report,
    // which waits for it, lists the threads. The crash comes while it reads.
    if (mode == "reading-symbols-null-write") {
        utils::SignalHandler::prepareSymbols();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!platform::Symbolizer::isReading() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
    }
    crash->second();
    std::printf("survived %s\n", mode.c_str());
    return 3;
}
