#pragma once

#include "common/utils/CrashReporterOptions.h"
#include "common/utils/SignalHandler.h"
#include "common/utils/SuspendedThread.h"
#include "platform/crash/ExceptionRecord.h"
#include "platform/crash/SignalSafeLock.h"
#include "platform/crash/StackWalker.h"
#include "platform/crash/TextBuilder.h"
#include "platform/process/FileDescriptor.h"

#include <signal.h>

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace utils {

// The crash reporter. It hooks the faults that stand for the system's structured exceptions
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP), the abort signal and the terminate handler,
// and appends a plain-text report to "<prefix>-<UTC time of installation>.log" in the
// folder of "storage_hidden_location": the recent log lines, the threads it stops, the
// reason, the exception record, the memory counters, the loaded modules and the call stack
// of every thread. While it writes, every other thread is stopped.
//
// From the moment threads are stopped, the report allocates nothing, takes no library lock
// and uses no stdio: lines are built in textBuffer and written with write(2); everything
// else was reserved at construction.
class Win32SignalHandler : public SignalHandler, public platform::StackWalker {
public:
    // The product version in the ring section's first line.
    static constexpr const char* kProductVersion = "1.0.0.0";
    static constexpr std::size_t kTextBufferSize = 1024;
    static constexpr std::size_t kSignalTextSize = 128;
    // Thread ids one suspension pass can take in.
    static constexpr int kMaxListedThreads = 1024;

    explicit Win32SignalHandler(const std::string& prefix);
    Win32SignalHandler(const std::string& prefix, CrashReporterOptions options);
    ~Win32SignalHandler() override;

    // The report on request, by the installed reporter (static) or by this one.
    static void dumpCircularBuffer();
    // The installed reporter reads the debug information of modules loaded since.
    static void prepareSymbols();
    void writeDumpReport();

    // One report: the reason text as it is, the exception (record and machine context) when
    // there is one.
    void writeReport(const char* reason, const platform::ExceptionPointers* exception = nullptr);

    const std::string& getReportPath() const { return reportPath; }

    // The hooks registered with the process.
    static void unhandledExceptionFilter(int signal, siginfo_t* info, void* context);
    [[noreturn]] static void terminateHandler();
    static void abortSignalHandler(int signal);

protected:
    void onStackFrame(const CallstackEntry& entry) override;
    void onKitOutput(const char* text) override;

private:
    void hookProcess();
    void unhookProcess();
    void openReportFile();
    void closeReportFile();
    void writeText(const char* text);
    void writeNumber(std::uint64_t value);
    void writeReportHeader();
    void writeExceptionRecord(const platform::ExceptionPointers& exception);
    void writeMemoryInfo();
    void suspendAllThreads();
    int suspendOtherThreads();
    bool suspendThread(std::uint32_t threadId);
    void writeStacks(const platform::ExceptionPointers* exception);
    void resumeSuspendedThreads();

    platform::SignalSafeLock reportLock;
    char textBuffer[kTextBufferSize];
    platform::TextBuilder text;
    FileDescriptor reportFile;
    int reportOutput = -1;  // the report file, standard error when it cannot be opened, or -1
    std::string reportPath;
    std::vector<SuspendedThread> suspended;
    std::array<std::uint32_t, kMaxListedThreads> threadIds{};
    CrashReporterOptions options;
    bool hooked = false;
    std::terminate_handler previousTerminate = nullptr;
};

}  // namespace utils
