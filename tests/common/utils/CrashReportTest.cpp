// Runs the crash child in every failure mode and checks its report with tools of its own:
// the wait status, the file name, the sections in the prescribed order, one stack per thread
// of the process, frame names against addr2line, and encrypted log lines against openssl.

#include "CrashTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace crash_test;

namespace {

const std::string kLogKey = "Crash-test-k0016";
const std::string kChild = TQ_CRASH_CHILD;

struct ChildRun {
    ProcessResult process;
    std::string folder;
    std::vector<std::string> files;
    std::string reportText;
    std::vector<Report> reports;
    long pid = -1;
    std::set<long> tasks;
};

std::set<long> numbersAfter(const std::string& out, const std::string& label)
{
    std::set<long> numbers;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(label + " ", 0) != 0 && line != label)
            continue;
        std::istringstream values(line.substr(label.size()));
        for (long value = 0; values >> value;)
            numbers.insert(value);
    }
    return numbers;
}

class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        configHome = root.path() + "/config";
        reportFolder = root.path() + "/hidden/not/yet/there";
    }

    // wrapper: a command the child runs under (strace), its arguments before the child's.
    ChildRun runChild(const std::string& mode, const std::string& storage = std::string(),
                      const std::vector<std::string>& wrapper = {})
    {
        writeSettingsStore(configHome,
                           {{"storage_hidden_location", storage.empty() ? reportFolder : storage}});
        const std::string machine = root.path() + "/machine";
        writeMachineSettingsStore(machine, {{"log_encryption_key", kLogKey}});
        ChildRun run;
        run.folder = storage.empty() ? reportFolder : storage;
        std::vector<std::string> command = wrapper;
        command.insert(command.end(), {kChild, mode, root.path() + "/bus-error.bin"});
        run.process = runProcess(command, {{"XDG_CONFIG_HOME", configHome},
                                           {"HOME", root.path()},
                                           {"TQ_MACHINE_REGISTRY", machine}});
        run.files = filesIn(run.folder);
        if (run.files.size() == 1)
            run.reportText = readFile(run.folder + "/" + run.files[0]);
        run.reports = parseReports(run.reportText);
        const std::set<long> pids = numbersAfter(run.process.out, "pid");
        run.pid = pids.empty() ? -1 : *pids.begin();
        run.tasks = numbersAfter(run.process.out, "tasks");
        return run;
    }

    TempDir root;
    std::string configHome;
    std::string reportFolder;
};

// The file name, the report's own order (the reader fails on anything out of place), the
// process and thread ids, and one stack per thread of the process.
void expectWellFormed(const ChildRun& run, std::size_t reportCount)
{
    ASSERT_EQ(run.files.size(), 1u) << run.process.err;
    EXPECT_TRUE(std::regex_match(run.files[0], std::regex("tq_screenshot-[0-9]{8}-[0-9]{6}\\.log")))
        << run.files[0];
    ASSERT_EQ(run.reports.size(), reportCount) << run.reportText;
    for (const Report& report : run.reports) {
        ASSERT_EQ(report.error, "") << run.reportText;
        EXPECT_EQ(report.pid, run.pid);
        std::set<long> stacked;
        for (const auto& [thread, frames] : report.stacks)
            stacked.insert(thread);
        EXPECT_EQ(stacked.size(), report.stacks.size()) << "a thread with two stacks";
        EXPECT_EQ(stacked, run.tasks) << run.reportText;
        EXPECT_EQ(report.stacks.at(0).first, report.currentThread);
        // Every thread met was announced, the current one as such.
        for (const auto& [thread, kind] : report.threadLines)
            EXPECT_EQ(kind == " is getting backtrace", thread == report.currentThread) << thread;
        EXPECT_EQ(report.memory.size(), 4u);
        EXPECT_GT(report.memory.at("     Working set: "), 0u);
        EXPECT_GE(report.memory.at("Peak working set: "), report.memory.at("     Working set: "));
    }
    // The first report starts the symbol engine and lists the modules, the executable first.
    const Report& first = run.reports.at(0);
    ASSERT_EQ(first.symInitLines.size(), 2u);
    ASSERT_FALSE(first.modules.empty());
    EXPECT_EQ(first.modules[0].path, kChild);
    EXPECT_EQ(first.modules[0].symbolType, "DWARF");
}

const Module& executableModule(const ChildRun& run)
{
    return run.reports.at(0).modules.at(0);
}

// addr2line's names for an address of the executable (relative to where it was loaded):
// the function there and, with inlining, the functions it was inlined into.
std::vector<std::string> addr2lineNames(std::uintptr_t offset)
{
    std::ostringstream hex;
    hex << "0x" << std::hex << offset;
    const ProcessResult result =
        runProcess({"/usr/bin/addr2line", "-f", "-C", "-i", "-e", kChild, hex.str()});
    std::vector<std::string> names;
    std::istringstream lines(result.out);
    std::string name;
    std::string location;
    while (std::getline(lines, name) && std::getline(lines, location))
        names.push_back(name);
    return names;
}

// The debug information may name a function in short ("crashByNullWrite") where the report
// gives the symbol table's full name ("(anonymous namespace)::crashByNullWrite()").
bool sameFunction(const std::string& reported, const std::string& found)
{
    if (reported == found)
        return true;
    const std::size_t at = reported.find(found + "(");
    return at != std::string::npos && (at == 0 || reported.compare(at - 2, 2, "::") == 0);
}

// Every frame line of the executable names a function that addr2line finds at its address.
void expectFramesMatchAddr2line(const ChildRun& run)
{
    const Module& executable = executableModule(run);
    std::map<std::uintptr_t, std::vector<std::string>> found;
    int checked = 0;
    for (const Report& report : run.reports) {
        for (const auto& [thread, frames] : report.stacks) {
            for (const Frame& frame : frames) {
                if (!frame.hasAddress || frame.address < executable.base ||
                    frame.address - executable.base >= executable.size)
                    continue;
                // A position-independent executable: its file addresses start at 0.
                const std::uintptr_t offset = frame.address - executable.base;
                if (!found.count(offset))
                    found[offset] = addr2lineNames(offset);
                const std::vector<std::string>& names = found[offset];
                EXPECT_TRUE(std::any_of(
                    names.begin(), names.end(),
                    [&](const std::string& name) { return sameFunction(frame.function, name); }))
                    << frame.function << " at offset 0x" << std::hex << offset
                    << "; addr2line: " << (names.empty() ? std::string("nothing") : names[0]);
                ++checked;
            }
        }
    }
    EXPECT_GE(checked, 3) << run.reportText;
}

bool stackHas(const std::vector<Frame>& frames, const std::string& function)
{
    return std::any_of(frames.begin(), frames.end(), [&](const Frame& frame) {
        return frame.function.find(function) != std::string::npos;
    });
}

std::string opensslDecrypt(const std::string& line)
{
    TempDir scratch;
    const std::string input = scratch.path() + "/line.b64";
    {
        std::ofstream out(input, std::ios::binary);
        out << line << "\n";
    }
    const ProcessResult result =
        runProcess({"/usr/bin/openssl", "enc", "-d", "-aes-128-cbc", "-base64", "-A", "-K",
                    toHex(kLogKey), "-iv", toHex(kLogKey), "-in", input});
    return WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0 ? result.out : std::string();
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \r\n") - first + 1);
}

// The ring section is there, its lines are the log's (encrypted: no log setting is on), and
// openssl turns one of them back into the marker the child logged.
void expectEncryptedRing(const Report& report, const std::string& marker)
{
    ASSERT_TRUE(report.hasRing);
    EXPECT_EQ(report.version, "1.0.0.0");
    ASSERT_FALSE(report.ringLines.empty());
    EXPECT_GE(report.ringCount, static_cast<long>(report.ringLines.size()));
    bool found = false;
    for (const std::string& line : report.ringLines) {
        EXPECT_EQ(line.find(marker), std::string::npos) << "a log line in clear: " << line;
        const std::string plain = opensslDecrypt(trimmed(line));
        found = found || plain.find(marker) != std::string::npos;
    }
    EXPECT_TRUE(found) << "no ring line decrypts to \"" << marker << "\"";
}

struct FailureCase {
    const char* mode;
    int signal;  // 0: the process exits with exitCode
    int exitCode;
    const char* reason;
    const char* exceptionName;  // "" when the report has no exception record
    const char* function;  // where it failed: in the current stack (and at the exception address)
};

void PrintTo(const FailureCase& failure, std::ostream* out)
{
    *out << failure.mode;
}

class CrashFailureTest : public CrashReportTest,
                         public ::testing::WithParamInterface<FailureCase> {};

const char* const kOsException = "Unhandled OS-generated exception! Stack trace follows\n";

const FailureCase kFailures[] = {
    {"null-write", SIGSEGV, 0, kOsException, "EXCEPTION_ACCESS_VIOLATION", "crashByNullWrite"},
    // A reporter that leaves the debug information to later: a crash before that reading
    // reads it in the report, a crash during it waits for it; the names are there either way.
    {"unread-symbols-null-write", SIGSEGV, 0, kOsException, "EXCEPTION_ACCESS_VIOLATION",
     "crashByNullWrite"},
    {"reading-symbols-null-write", SIGSEGV, 0, kOsException, "EXCEPTION_ACCESS_VIOLATION",
     "crashByNullWrite"},
    {"integer-division", SIGFPE, 0, kOsException, "EXCEPTION_INT_DIVIDE_BY_ZERO",
     "crashByIntegerDivision"},
    {"stack-overflow", SIGSEGV, 0, kOsException, "EXCEPTION_STACK_OVERFLOW", "recurseForever"},
    {"illegal-instruction", SIGILL, 0, kOsException, "EXCEPTION_ILLEGAL_INSTRUCTION",
     "crashByIllegalInstruction"},
    {"breakpoint", SIGTRAP, 0, kOsException, "EXCEPTION_BREAKPOINT", "crashByBreakpoint"},
    {"float-division", SIGFPE, 0, kOsException, "EXCEPTION_FLT_DIVIDE_BY_ZERO",
     "crashByFloatDivision"},
    {"bus-error", SIGBUS, 0, kOsException, "EXCEPTION_IN_PAGE_ERROR", "crashByBusError"},
    {"abort", SIGABRT, 0, "Received signal 6: SIGABRT\n", "", "crashByAbort"},
    {"noexcept-throw", 0, 1, "Unhandled exception! Stack trace follows\n", "",
     "throwThroughNoexcept"},
};

TEST_P(CrashFailureTest, WritesOneReportAndEndsAsTheSystemWould)
{
    const FailureCase& failure = GetParam();
    const ChildRun run = runChild(failure.mode);
    if (failure.signal != 0) {
        ASSERT_TRUE(WIFSIGNALED(run.process.status)) << run.process.out << run.process.err;
        EXPECT_EQ(WTERMSIG(run.process.status), failure.signal);
    } else {
        ASSERT_TRUE(WIFEXITED(run.process.status)) << run.process.out << run.process.err;
        EXPECT_EQ(WEXITSTATUS(run.process.status), failure.exitCode);
    }
    expectWellFormed(run, 1);
    const Report& report = run.reports.at(0);
    EXPECT_EQ(report.reason, failure.reason);
    EXPECT_TRUE(stackHas(report.stacks.at(0).second, failure.function)) << run.reportText;
    // The parked worker's stack shows where it waits.
    for (std::size_t i = 1; i < report.stacks.size(); ++i)
        EXPECT_TRUE(stackHas(report.stacks[i].second, "parkedWorker")) << report.stacks[i].first;
    expectFramesMatchAddr2line(run);
    expectEncryptedRing(report, std::string("crash child marker ") + failure.mode);

    if (failure.exceptionName[0] == '\0') {
        EXPECT_TRUE(report.exceptions.empty());
        return;
    }
    ASSERT_EQ(report.exceptions.size(), 1u);
    const ExceptionBlock& exception = report.exceptions[0];
    EXPECT_EQ(exception.name, failure.exceptionName);
    EXPECT_EQ(exception.flags, "00000000");
    const Module& executable = executableModule(run);
    const std::vector<std::string> names = addr2lineNames(exception.address - executable.base);
    ASSERT_FALSE(names.empty());
    EXPECT_NE(names[0].find(failure.function), std::string::npos) << names[0];
}

INSTANTIATE_TEST_SUITE_P(Failures, CrashFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) {
                             std::string name = info.param.mode;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(CrashReportTest, AccessViolationNamesTheWriteAndTheAddress)
{
    const ChildRun run = runChild("null-write");
    expectWellFormed(run, 1);
    ASSERT_EQ(run.reports[0].exceptions.size(), 1u);
    EXPECT_EQ(run.reports[0].exceptions[0].information, (std::vector<std::uintptr_t>{1, 0}));
}

TEST_F(CrashReportTest, InPageErrorNamesTheReadAndTheMappedAddress)
{
    const ChildRun run = runChild("bus-error");
    expectWellFormed(run, 1);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.process.out, match, std::regex("bus-address 0x([0-9a-f]+)")));
    ASSERT_EQ(run.reports[0].exceptions.size(), 1u);
    EXPECT_EQ(run.reports[0].exceptions[0].information,
              (std::vector<std::uintptr_t>{
                  0, static_cast<std::uintptr_t>(std::stoull(match[1], nullptr, 16))}));
}

TEST_F(CrashReportTest, StackOverflowStopsTheWalkAfterAThousandFrames)
{
    const ChildRun run = runChild("stack-overflow");
    expectWellFormed(run, 1);
    const Report& report = run.reports[0];
    EXPECT_EQ(report.stacks.at(0).second.size(), 1000u);
    ASSERT_EQ(report.errorLines.size(), 1u) << run.reportText;
    EXPECT_TRUE(std::regex_match(
        report.errorLines[0],
        std::regex(
            "ERROR: StackWalk64-Endless-Callstack!, GetLastError: 0 \\(Address: [0-9A-F]{16}\\)")));
}

TEST_F(CrashReportTest, DumpReportsAllThreadsTwiceAndTheProgramGoesOn)
{
    const ChildRun run = runChild("dump-threads");
    ASSERT_TRUE(WIFEXITED(run.process.status)) << run.process.err;
    EXPECT_EQ(WEXITSTATUS(run.process.status), 0);
    EXPECT_NE(run.process.out.find("continued after the report\n"), std::string::npos);
    // The stopped workers run again: each left its parking place.
    EXPECT_NE(run.process.out.find("workers resumed 3\n"), std::string::npos) << run.process.out;
    EXPECT_EQ(run.tasks.size(), 4u);
    expectWellFormed(run, 2);
    for (const Report& report : run.reports) {
        // No line break after the reason: the memory counters follow on the same line.
        EXPECT_EQ(report.reason, "dumpCircularBuffer called.");
        EXPECT_TRUE(report.exceptions.empty());
        EXPECT_TRUE(report.suspensionFailures.empty());
        EXPECT_TRUE(stackHas(report.stacks.at(0).second, "dumpWithWorkers"));
        ASSERT_EQ(report.stacks.size(), 4u);
        for (std::size_t i = 1; i < report.stacks.size(); ++i)
            EXPECT_TRUE(stackHas(report.stacks[i].second, "parkedWorker"))
                << report.stacks[i].first;
    }
    // The second report finds the symbol engine started and the modules listed.
    EXPECT_TRUE(run.reports[1].symInitLines.empty());
    EXPECT_TRUE(run.reports[1].modules.empty());
    expectFramesMatchAddr2line(run);
    expectEncryptedRing(run.reports[0], "crash child dump 0");
    expectEncryptedRing(run.reports[1], "crash child dump 1");
}

TEST_F(CrashReportTest, ThreadThatDoesNotAnswerIsReportedAndSkipped)
{
    const ChildRun run = runChild("dump-blocked-thread");
    ASSERT_TRUE(WIFEXITED(run.process.status)) << run.process.err;
    EXPECT_NE(run.process.out.find("workers resumed 2\n"), std::string::npos) << run.process.out;
    ASSERT_EQ(run.reports.size(), 1u);
    const Report& report = run.reports[0];
    ASSERT_EQ(report.error, "") << run.reportText;
    // The blocked worker is met in every pass (two: the second finds nothing new).
    ASSERT_EQ(report.suspensionFailures.size(), 2u) << run.reportText;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(report.suspensionFailures[0], match,
                                 std::regex("Unable to suspend thread ([0-9]+) due to error 110")));
    const long blocked = std::stol(match[1]);
    EXPECT_TRUE(run.tasks.count(blocked));
    // Stacks for everybody else.
    EXPECT_EQ(report.stacks.size(), run.tasks.size() - 1);
    for (const auto& [thread, frames] : report.stacks)
        EXPECT_NE(thread, blocked);
}

TEST_F(CrashReportTest, SecondFailingThreadWaitsForTheFirstReport)
{
    const ChildRun run = runChild("two-faults");
    ASSERT_TRUE(WIFSIGNALED(run.process.status)) << run.process.out;
    EXPECT_EQ(WTERMSIG(run.process.status), SIGSEGV);
    expectWellFormed(run, 1);
    const Report& report = run.reports[0];
    EXPECT_TRUE(stackHas(report.stacks.at(0).second, "crashByNullWrite"));
    // The other failing thread was stopped inside the crash handler, waiting its turn.
    int waiting = 0;
    for (std::size_t i = 1; i < report.stacks.size(); ++i) {
        const std::vector<Frame>& frames = report.stacks[i].second;
        if (stackHas(frames, "crashByNullWrite") && stackHas(frames, "unhandledExceptionFilter"))
            ++waiting;
    }
    EXPECT_EQ(waiting, 1) << run.reportText;
}

TEST_F(CrashReportTest, FaultInsideTheReportEndsTheProcessAtOnce)
{
    const ChildRun run = runChild("dump-faulting-ring");
    ASSERT_TRUE(WIFSIGNALED(run.process.status)) << run.process.out;
    EXPECT_EQ(WTERMSIG(run.process.status), SIGSEGV);
    EXPECT_EQ(run.process.out.find("continued after the report"), std::string::npos);
    // The fault came before the report's first line, and no second report was tried.
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_EQ(run.reportText, "");
}

TEST_F(CrashReportTest, MissingFolderIsCreatedWithItsParents)
{
    // reportFolder's parents do not exist before the child starts.
    ASSERT_TRUE(filesIn(root.path() + "/hidden").empty());
    const ChildRun run = runChild("abort");
    expectWellFormed(run, 1);
}

TEST_F(CrashReportTest, ReportGoesToStandardErrorWhenTheFileCannotBeMade)
{
    // A folder below a plain file can be neither made nor written.
    const std::string blocker = root.path() + "/plain-file";
    std::ofstream(blocker) << "x";
    const ChildRun run = runChild("dump-threads", blocker + "/reports");
    ASSERT_TRUE(WIFEXITED(run.process.status));
    EXPECT_EQ(WEXITSTATUS(run.process.status), 0);
    const std::size_t start = run.process.err.find("Brindle Zovodev");
    ASSERT_NE(start, std::string::npos) << run.process.err;
    const std::vector<Report> reports = parseReports(run.process.err.substr(start));
    ASSERT_EQ(reports.size(), 2u) << run.process.err;
    EXPECT_EQ(reports[0].error, "");
    EXPECT_EQ(reports[0].reason, "dumpCircularBuffer called.");
}

// The C library's separate debug file (libc6-dbg), named by the build id that readelf
// finds in the library; "" when readelf finds none.
std::string systemDebugFileOf(const std::string& library)
{
    const ProcessResult notes = runProcess({"/usr/bin/readelf", "-n", library});
    std::smatch match;
    if (!std::regex_search(notes.out, match, std::regex("Build ID: ([0-9a-f]{2})([0-9a-f]+)")))
        return {};
    return "/usr/lib/debug/.build-id/" + match[1].str() + "/" + match[2].str() + ".debug";
}

// What the child asked to open, from strace's record: path and result of every openat.
std::vector<std::pair<std::string, long>> openedFiles(const std::string& trace)
{
    std::vector<std::pair<std::string, long>> opened;
    const std::regex call("openat\\(AT_FDCWD, \"([^\"]*)\"[^=]*(= (-?[0-9]+))?");
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, call))
            opened.emplace_back(match[1], match[3].matched ? std::stol(match[3]) : -1);
    }
    return opened;
}

const Frame* frameNamed(const std::vector<Frame>& frames, const std::string& function)
{
    for (const Frame& frame : frames) {
        if (frame.function == function)
            return &frame;
    }
    return nullptr;
}

struct SystemDebugCase {
    const char* mode;
    bool systemFilesRead;
};

void PrintTo(const SystemDebugCase& debugCase, std::ostream* out)
{
    *out << debugCase.mode;
}

class SystemDebugFilesTest : public CrashReportTest,
                             public ::testing::WithParamInterface<SystemDebugCase> {};

// The program's reporter reads no file of the system's debug packages: libc frames of an
// abort are named from libc's own symbol table. A reporter told to read them does.
const SystemDebugCase kSystemDebugCases[] = {
    {"abort", false},
    {"abort-with-system-debug-files", true},
};

TEST_P(SystemDebugFilesTest, LibcFramesAreNamedAndDebugFilesOpenedOnlyWhenAsked)
{
    const SystemDebugCase& debugCase = GetParam();
    const std::string trace = root.path() + "/openat.trace";
    const ChildRun run =
        runChild(debugCase.mode, std::string(),
                 {"/usr/bin/strace", "-f", "-qq", "-e", "trace=openat", "-o", trace});
    expectWellFormed(run, 1);
    const Report& report = run.reports[0];
    const auto libc = std::find_if(report.modules.begin(), report.modules.end(),
                                   [](const Module& module) { return module.name == "libc.so.6"; });
    ASSERT_NE(libc, report.modules.end()) << run.reportText;
    const std::string libcDebugFile = systemDebugFileOf(libc->path);
    ASSERT_FALSE(libcDebugFile.empty()) << "no build id in " << libc->path;
    ASSERT_EQ(access(libcDebugFile.c_str(), R_OK), 0) << "libc6-dbg is not installed";

    bool debugFolderTried = false;
    bool libcDebugFileOpened = false;
    for (const auto& [path, result] : openedFiles(readFile(trace))) {
        debugFolderTried = debugFolderTried || path.rfind("/usr/lib/debug/", 0) == 0;
        libcDebugFileOpened = libcDebugFileOpened || (path == libcDebugFile && result >= 0);
    }
    EXPECT_EQ(debugFolderTried, debugCase.systemFilesRead);
    EXPECT_EQ(libcDebugFileOpened, debugCase.systemFilesRead);

    const std::vector<Frame>& current = report.stacks.at(0).second;
    for (const char* function : {"raise", "abort"}) {
        const Frame* frame = frameNamed(current, function);
        ASSERT_NE(frame, nullptr) << function << " not named:\n" << run.reportText;
        if (debugCase.systemFilesRead) {
            // From the debug file: its debug information, with a source line (and then,
            // in the kit's format, the address after the type instead of a module).
            EXPECT_EQ(frame->symbolType.rfind("DWARF", 0), 0u) << function;
            EXPECT_FALSE(frame->file.empty()) << function;
        } else {
            EXPECT_EQ(frame->symbolType, "ELF") << function;
            EXPECT_EQ(frame->module, "libc.so.6") << function;
            EXPECT_EQ(frame->file, "") << function;
        }
    }
    EXPECT_EQ(libc->symbolType, debugCase.systemFilesRead ? "DWARF" : "-exported-");
    // The program's own functions keep their debug information either way.
    EXPECT_TRUE(stackHas(current, "crashByAbort"));
    expectFramesMatchAddr2line(run);
}

INSTANTIATE_TEST_SUITE_P(Reporters, SystemDebugFilesTest, ::testing::ValuesIn(kSystemDebugCases),
                         [](const auto& info) {
                             std::string name = info.param.mode;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
