#include "common/utils/Win32SignalHandler.h"

#include "common/chatter_lib/CircularBufferDump.h"
#include "common/chatter_lib/LogLine.h"
#include "common/settings/Settings.h"
#include "common/utils/ChatterRingSource.h"
#include "common/utils/StorageFolder.h"
#include "common/utils/TimestampedFileName.h"
#include "common/utils/UnableToSuspendThreadException.h"
#include "platform/crash/AltSignalStack.h"
#include "platform/crash/CrashSignals.h"
#include "platform/crash/ProcStatusMemory.h"
#include "platform/crash/ProcTaskLister.h"
#include "platform/crash/SignalThreadSuspender.h"
#include "platform/process/DescriptorIo.h"
#include "platform/process/NewFile.h"

#include <sys/types.h>
#include <unistd.h>

namespace utils {

namespace {

// Lines of the ring at most this long are left out (empty and near-empty entries).
constexpr std::size_t kShortestRingLine = 5;
// Records nested deeper than this are not followed (a chain that loops would never end).
constexpr int kMaxNestedRecords = 32;
constexpr std::size_t kMaxExceptionParameters = platform::ExceptionRecord::kMaximumParameters;
// A report holds the program's memory: its owner's alone.
constexpr mode_t kReportFileMode = 0600;

// The cast gives null when the installed handler is of another type, so callers test the result
// before using it.
Win32SignalHandler* installedReporter()
{
    return dynamic_cast<Win32SignalHandler*>(SignalHandler::instance());
}

std::string reportFolderOf(const CrashReporterOptions& options)
{
    return options.reportFolder.empty() ? Settings::getStorageHiddenLocation()
                                        : options.reportFolder;
}

// Only parts left null are filled in, so a caller can supply its own lister, suspender, memory
// reader or ring. It has to run before the first report, which uses these pointers without testing
// them.
void fillDefaults(CrashReporterOptions& options)
{
    if (!options.threads)
        options.threads = std::make_unique<platform::ProcTaskLister>();
    if (!options.suspender) {
        options.suspender = std::make_unique<platform::SignalThreadSuspender>(
            options.suspendAnswerTimeout, static_cast<int>(options.maxSuspendedThreads));
    }
    if (!options.memory)
        options.memory = std::make_unique<platform::ProcStatusMemory>();
    if (!options.ring)
        options.ring = std::make_unique<ChatterRingSource>();
}

// The text must not be null; both callers test for that first.
std::size_t textLength(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

}  // namespace

Win32SignalHandler::Win32SignalHandler(const std::string& prefix)
    : Win32SignalHandler(prefix, CrashReporterOptions{})
{
}

Win32SignalHandler::Win32SignalHandler(const std::string& prefix,
                                       CrashReporterOptions reporterOptions)
    : platform::StackWalker(
          OptionsAll, std::move(reporterOptions.modules),
          reporterOptions.readSymbolsAtInstall ? platform::Symbolizer::Reading::Now
                                               : platform::Symbolizer::Reading::OnRequest,
          reporterOptions.systemDebugFiles ? platform::Symbolizer::SystemDebugFiles::Read
                                           : platform::Symbolizer::SystemDebugFiles::Skipped),
      text(textBuffer, sizeof textBuffer), options(std::move(reporterOptions))
{
    fillDefaults(options);
    const std::string folder = reportFolderOf(options);
    reportPath = folder + "/" + makeTimestampedFileName(prefix, ".log");
    // The report file is made by the first report; its folder must be there by then, and
    // making folders is no work for a crash handler. Reports show the program's memory:
    // the folder is its owner's alone.
    StorageFolder::prepare(folder);
    init_dump_location(reportPath);
    suspended.reserve(options.maxSuspendedThreads);
    // The debug information is read in a sound process on a normal stack, not by the
    // first report inside a fault handler: now, or when the program asks for it
    // (prepareSymbols) once its start-up is over.
    if (options.readSymbolsAtInstall)
        prepareSymbolsOfLoadedModules();
    if (options.hookProcess)
        hookProcess();
}

Win32SignalHandler::~Win32SignalHandler()
{
    // The handlers go before the file and the thread list do. A reporter built without hookProcess
    // leaves the process's handlers as they are.
    if (hooked)
        unhookProcess();
    closeReportFile();
    suspended.clear();
}

void Win32SignalHandler::hookProcess()
{
    // The installing thread (main) gets its alternate stack here; other threads set up
    // their own with platform::AltSignalStack::setUpForCurrentThread.
    platform::AltSignalStack::setUpForCurrentThread();
    platform::CrashSignals::installFaultHandler(unhandledExceptionFilter);
    // The earlier handler is kept so that unhookProcess can put it back.
    previousTerminate = std::set_terminate(terminateHandler);
    if (!platform::CrashSignals::installAbortHandler(abortSignalHandler))
        logCritical() << "Failed to set signal handler" << std::endl;
    // Set even if the abort handler could not be installed, since the other hooks still have to be
    // undone by the destructor.
    hooked = true;
}

void Win32SignalHandler::unhookProcess()
{
    platform::CrashSignals::restoreDefaults();
    std::set_terminate(previousTerminate);
    hooked = false;
}

// The program runs on after this report; the other threads stand still only while it is written.
// Without an installed reporter nothing happens.
void Win32SignalHandler::dumpCircularBuffer()
{
    if (Win32SignalHandler* reporter = installedReporter())
        reporter->writeDumpReport();
}

void Win32SignalHandler::prepareSymbols()
{
    if (Win32SignalHandler* reporter = installedReporter())
        reporter->prepareSymbolsInBackground();
}

void Win32SignalHandler::writeDumpReport()
{
    // No line break: the memory counters follow on the same line.
    writeReport("dumpCircularBuffer called.");
}

void Win32SignalHandler::unhandledExceptionFilter(int signal, siginfo_t* info, void* context)
{
    Win32SignalHandler* reporter = installedReporter();
    // A fault inside the report itself ends the process at once.
    if (reporter != nullptr && !reporter->reportLock.heldByCurrentThread()) {
        // Both objects live in this frame, which is long enough because writeReport is done with
        // them when it returns. The context is what writeStacks later hands to the stack walker.
        const platform::ExceptionRecord record =
            platform::exceptionRecordFromSignal(signal, info, context);
        const platform::ExceptionPointers pointers{&record, context};
        reporter->writeReport("Unhandled OS-generated exception! Stack trace follows\n", &pointers);
    }
    // The system's own handling goes on: the default action ends the process.
    platform::CrashSignals::endWithDefaultAction(signal);
}

// Ends with _exit rather than abort, so no SIGABRT follows to start a second report, and neither
// atexit functions nor static destructors run. If the report itself led here, the process ends
// without another one.
void Win32SignalHandler::terminateHandler()
{
    Win32SignalHandler* reporter = installedReporter();
    if (reporter != nullptr && !reporter->reportLock.heldByCurrentThread())
        reporter->writeReport("Unhandled exception! Stack trace follows\n");
    ::_exit(1);
}

void Win32SignalHandler::abortSignalHandler(int signal)
{
    Win32SignalHandler* reporter = installedReporter();
    if (reporter == nullptr)
        return;
    // An abort raised by the report itself must not start another report, so it goes straight to
    // the default action.
    if (reporter->reportLock.heldByCurrentThread()) {
        platform::CrashSignals::endWithDefaultAction(signal);
        return;
    }
    // Built in a local buffer, not in text: the lock is not held yet, and suspendAllThreads
    // overwrites text before writeReport gets to write the reason. For SIGABRT, 6 on Linux, the
    // line reads "Received signal 6: SIGABRT".
    char reason[kSignalTextSize];
    platform::TextBuilder line(reason, sizeof reason);
    line.append("Received signal ").appendSigned(signal).append(": ");
    line.append(signal == SIGABRT ? "SIGABRT" : "???").append('\n');
    reporter->writeReport(reason);
    // Returning lets abort() end the process as the runtime does.
}

void Win32SignalHandler::writeReport(const char* reason,
                                     const platform::ExceptionPointers* exception)
{
    // The signal and terminate handlers check heldByCurrentThread before they come here, so that a
    // failure inside a report does not try to take the lock again.
    reportLock.lock();
    openReportFile();
    // The ring's snapshot comes first: a thread in the middle of adding a line can finish.
    writeReportHeader();
    // The module list comes from the loader, whose lock a stopped thread might hold.
    prepareModules(options.symbolWait);
    // From here to resumeSuspendedThreads a stopped thread may hold any lock, the heap's included,
    // so the steps between must not wait for one. That is why they work with fixed buffers and
    // reserved room.
    suspendAllThreads();
    writeText(reason);
    if (exception != nullptr)
        writeExceptionRecord(*exception);
    writeMemoryInfo();
    writeText("\nLoaded modules:\n");
    loadModules();
    writeStacks(exception);
    // The threads are let go before the lock is, because the list of stopped threads belongs to
    // the report that holds the lock.
    resumeSuspendedThreads();
    closeReportFile();
    reportLock.unlock();
}

void Win32SignalHandler::openReportFile()
{
    reportFile = NewFile::openForAppend(reportPath.c_str(), kReportFileMode);
    // A report nobody can read is no use: standard error gets it instead.
    reportOutput = reportFile.isValid() ? reportFile.get() : STDERR_FILENO;
}

void Win32SignalHandler::closeReportFile()
{
    // Closes only a file opened for the report; standard error was never put into reportFile and
    // stays open. The -1 makes writeText drop whatever comes after.
    reportFile.reset();
    reportOutput = -1;
}

void Win32SignalHandler::writeText(const char* line)
{
    if (reportOutput < 0 || line == nullptr)
        return;
    // A line the file does not take is lost; the report goes on with the next one.
    DescriptorIo::writeAll(reportOutput, line, textLength(line));
}

void Win32SignalHandler::writeNumber(std::uint64_t value)
{
    // The largest 64-bit value has 20 digits, so 24 bytes hold it with its terminating NUL.
    char digits[24];
    platform::TextBuilder number(digits, sizeof digits);
    number.appendDecimal(value);
    writeText(number.text());
}

void Win32SignalHandler::writeReportHeader()
{
    const cbd* slots = nullptr;
    int count = 0;
    int oldest = -1;
    options.ring->lockSnapshot(slots, count, oldest);
    if (slots == nullptr || count <= 0)
        return;
    writeText("Brindle Zovodev version ");
    writeText(kProductVersion);
    writeText("\r\nDebug chatter follows... approximately ");
    writeNumber(static_cast<std::uint64_t>(count));
    writeText(" lines of chatter.\r\n\r\n");
    int index = options.ring->nextIndex(-1);
    // The count of steps bounds the walk, so it ends even if the indexes wrap round without ever
    // giving -1.
    for (int seen = 0; index != -1 && seen < count;
         ++seen, index = options.ring->nextIndex(index)) {
        const char* line = slots[index].get();
        // A line of 5 characters is left out, one of 6 is written. Skipped slots still count as
        // seen.
        if (line == nullptr || textLength(line) <= kShortestRingLine)
            continue;
        writeText(line);
        writeText("\r\n");
    }
    writeText("\r\nEnd debug chatter.\r\n");
    options.ring->unlockSnapshot();
}

void Win32SignalHandler::suspendAllThreads()
{
    text.clear();
    text.append("pid ").appendDecimal(static_cast<std::uint64_t>(::getpid()));
    text.append(" thread ").appendDecimal(static_cast<std::uint64_t>(::gettid()));
    text.append(" is getting backtrace\n");
    writeText(text.text());
    // Threads may start while others are being stopped: pass again until none is new.
    while (suspendOtherThreads() > 0) {
    }
    writeText("all threads suspended\n");
}

// Makes one pass and returns how many threads it newly stopped, which drives the loop in
// suspendAllThreads: passes returning 3, then 1 for a thread started meanwhile, then 0 end it. A
// failed listing also counts as 0 and ends the loop.
int Win32SignalHandler::suspendOtherThreads()
{
    const int listed = options.threads->listThreads(threadIds.data(), kMaxListedThreads);
    if (listed < 0) {
        writeText("Unable to snapshot thread state\n");
        return 0;
    }
    int fresh = 0;
    for (int i = 0; i < listed; ++i) {
        if (suspendThread(threadIds[static_cast<std::size_t>(i)]))
            ++fresh;
    }
    return fresh;
}

// Returns true only for a thread stopped by this very call. The calling thread, one already in the
// list and one that could not be stopped all give false; otherwise the passes would never come to
// an end.
bool Win32SignalHandler::suspendThread(std::uint32_t threadId)
{
    text.clear();
    text.append("thread ").appendDecimal(threadId);
    if (threadId == static_cast<std::uint32_t>(::gettid())) {
        text.append(" is getting backtrace\n");
        writeText(text.text());
        return false;
    }
    for (const SuspendedThread& entry : suspended) {
        if (entry.getThreadId() == threadId)
            return false;
    }
    text.append(" suspending...\n");
    writeText(text.text());
    // Throwing would allocate: the failure is built in place and only its text written.
    int error = ENOSPC;
    // With the list full, the thread is not touched: error keeps ENOSPC and the failure is
    // reported below.
    if (suspended.size() < suspended.capacity()) {
        SuspendedThread entry(threadId, *options.suspender, error);
        if (error == 0) {
            // The move passes the hold on the thread to the list; the local entry is destroyed
            // right after and must not let the thread go.
            suspended.push_back(std::move(entry));
            return true;
        }
    }
    const UnableToSuspendThreadException failure(threadId, static_cast<std::uint32_t>(error));
    writeText(failure.what());
    writeText("\n");
    return false;
}

void Win32SignalHandler::writeExceptionRecord(const platform::ExceptionPointers& exception)
{
    if (exception.record == nullptr) {
        writeText("Exception pointers given, no exception record.\n");
        return;
    }
    int depth = 0;
    // Follows the nested records from the outermost inwards, each with its own heading, and builds
    // one line at a time in text.
    for (const platform::ExceptionRecord* record = exception.record;
         record != nullptr && depth < kMaxNestedRecords; record = record->nested, ++depth) {
        writeText("\nEXCEPTION RECORD\n");
        text.clear();
        if (const char* name = platform::exceptionCodeName(record->code))
            text.append(name);
        else
            text.append("EXCEPTION: 0x").appendHex(record->code, 8);
        text.append('\n');
        writeText(text.text());
        text.clear();
        text.append("Flags: 0x").appendHex(record->flags, 8).append('\n');
        writeText(text.text());
        text.clear();
        text.append("@ 0x").appendPointer(record->address).append('\n');
        writeText(text.text());
        // A count larger than the information array, as in a damaged record, is cut to the array's
        // size so that the loop stays inside it.
        const std::size_t parameters = record->numberParameters < kMaxExceptionParameters
                                           ? record->numberParameters
                                           : kMaxExceptionParameters;
        for (std::size_t i = 0; i < parameters; ++i) {
            text.clear();
            text.append("Information[").appendDecimal(i).append("]: 0x");
            text.appendHex(record->information[i], 8).append('\n');
            writeText(text.text());
        }
    }
}

void Win32SignalHandler::writeMemoryInfo()
{
    platform::MemoryCounters counters;
    const int error = options.memory->readCounters(counters);
    text.clear();
    // A failed reading costs only the counters: the error number is written in their place and the
    // report goes on.
    if (error != 0) {
        text.append("GetProcessMemoryInfo() failed: ")
            .appendDecimal(static_cast<std::uint64_t>(error));
        text.append("d\n");
        writeText(text.text());
        return;
    }
    text.append("     Working set: ").appendDecimal(counters.workingSet).append("d\n");
    text.append("Peak working set: ").appendDecimal(counters.peakWorkingSet).append("d\n");
    text.append("       Committed: ").appendDecimal(counters.committed).append("d\n");
    text.append("     Peak commit: ").appendDecimal(counters.peakCommitted).append("d\n");
    writeText(text.text());
}

// Has to run while the other threads are still stopped. The current thread comes first, then the
// others in the order they were stopped.
void Win32SignalHandler::writeStacks(const platform::ExceptionPointers* exception)
{
    text.clear();
    text.append("\nthread ")
        .appendDecimal(static_cast<std::uint64_t>(::gettid()))
        .append(" (current)\n");
    writeText(text.text());
    // Without an exception there is no saved context, and the walker gets null.
    showCurrentCallstack(exception != nullptr ? exception->context : nullptr);
    for (const SuspendedThread& entry : suspended) {
        text.clear();
        text.append("\nthread ").appendDecimal(entry.getThreadId()).append('\n');
        writeText(text.text());
        // A thread without a recorded stack still gets its heading, so the report shows that it
        // existed.
        if (const platform::StackTrace* stack = entry.stack())
            showCallstack(*stack);
    }
}

void Win32SignalHandler::resumeSuspendedThreads()
{
    // Each entry lets its thread go when it is destroyed; the reserved room stays.
    suspended.clear();
}

void Win32SignalHandler::onStackFrame(const CallstackEntry& entry)
{
    platform::StackWalker::onStackFrame(entry);
}

// Puts the walker's text into the same output as the rest of the report, in the order it arrives.
void Win32SignalHandler::onKitOutput(const char* line)
{
    writeText(line);
}

}  // namespace utils
