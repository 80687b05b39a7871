#pragma once

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/Hex.h"
#include "support/SettingsSandbox.h"
#include "support/TempDir.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Helpers of the crash-report tests: a reader of the report format written from the format
// itself, so that the checks do not reuse the reporter's code; folders, settings stores and
// child processes come from the test-support library.
namespace crash_test {

using tqtest::Environment;
using tqtest::filesIn;
using tqtest::ProcessResult;
using tqtest::readFile;
using tqtest::runProcess;
using tqtest::toHex;
using tqtest::writeMachineSettingsStore;
using tqtest::writeSettingsStore;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir : public tqtest::TempDir {
public:
    TempDir() : tqtest::TempDir("crash-test") {}
};

// One frame line of a report.
struct Frame {
    bool hasAddress = false;
    std::uintptr_t address = 0;
    std::string function;
    std::string file;  // "" without a source line
    int line = 0;
    std::string module;
    std::string symbolType;
};

struct ExceptionBlock {
    std::string name;  // "EXCEPTION_ACCESS_VIOLATION" or "EXCEPTION: 0x..."
    std::string flags;
    std::uintptr_t address = 0;
    std::vector<std::uintptr_t> information;
};

struct Module {
    std::string path;
    std::string name;
    std::uintptr_t base = 0;
    std::uint64_t size = 0;
    std::string symbolType;
};

// One report, read line by line in the order the format prescribes; `error` names the
// first line that does not fit (empty when the whole report fits).
struct Report {
    bool hasRing = false;
    std::string version;
    long ringCount = -1;
    std::vector<std::string> ringLines;
    long pid = -1;
    long currentThread = -1;
    std::vector<std::pair<long, std::string>>
        threadLines;  // id, " suspending..." or " is getting backtrace"
    std::vector<std::string> suspensionFailures;
    std::string reason;
    bool exceptionPointersWithoutRecord = false;
    std::vector<ExceptionBlock> exceptions;
    std::string memoryFailure;
    std::map<std::string, std::uint64_t> memory;
    std::vector<std::string> symInitLines;
    std::vector<Module> modules;
    std::vector<std::string> errorLines;
    std::vector<std::pair<long, std::vector<Frame>>> stacks;  // current first
    std::string error;
};

// Splits a file holding several reports (appended one after the other) and reads each.
std::vector<Report> parseReports(const std::string& text);

}  // namespace crash_test
