/*
 * Turns recorded stack addresses and the module table into the text lines of a crash report.
 * Preparation lists the modules and has the symbolizer read their symbols; after that loadModules
 * prints the header and module lines, and the callstack methods print one or more lines per frame.
 * The texts and tables needed while printing live in one Storage block allocated by the
 * constructor. Its single line buffer is shared by the output methods, so a line must be consumed
 * by onKitOutput before the next is built, and one walker must not print from two threads at once.
 */
#include "platform/crash/StackWalker.h"

#include "platform/crash/BacktraceFileAccess.h"
#include "platform/crash/MachineContext.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t kLineSize = 2048;
constexpr std::size_t kSearchPathSize = 4096;
constexpr std::size_t kUserNameSize = 256;
constexpr std::size_t kSymbolTypeSize = 64;

// "6.1.0-18-amd64" -> 6, 1, 0.
void parseRelease(const char* release, int (&numbers)[3])
{
    int part = 0;
    numbers[0] = numbers[1] = numbers[2] = 0;
    for (const char* c = release; *c != '\0' && part < 3; ++c) {
        if (*c >= '0' && *c <= '9') {
            numbers[part] = numbers[part] * 10 + (*c - '0');
        } else if (*c == '.') {
            ++part;
        } else {
            break;
        }
    }
}

}  // namespace

// Working memory of the walker, allocated once. The stack trace and the module table are large, so
// keeping them here also spares the stack of the thread that prints.
struct StackWalker::Storage {
    ModuleTable modules;
    std::uintptr_t listed[ModuleTable::kCapacity];
    int listedCount = 0;
    StackTrace current;
    SymbolInfo symbol;
    char line[kLineSize];
    char symbolType[kSymbolTypeSize];
    char searchPath[kSearchPathSize] = {};
    char userName[kUserNameSize] = {};
};

// Does the work that needs the heap or the user database ahead of time, so that onSymInit later
// only prints finished texts.
StackWalker::StackWalker(int options, std::unique_ptr<ModuleLister> moduleLister,
                         Symbolizer::Reading reading, Symbolizer::SystemDebugFiles systemFiles)
    : options(options), lister(std::move(moduleLister)), storage(std::make_unique<Storage>()),
      symbolizer(reading, systemFiles)
{
    const bool systemFilesRead = systemFiles == Symbolizer::SystemDebugFiles::Read;
    if (!lister)
        lister = std::make_unique<LoadedModuleLister>(systemFilesRead);

    // Texts of the symbol-engine line, found now: later they must come without the heap.
    TextBuilder path(storage->searchPath, sizeof storage->searchPath);
    if ((options & SymBuildPath) != 0) {
        char executable[kSearchPathSize];
        // readlink writes no terminator, so one byte is kept free for it. On failure the folder is
        // left out of the path.
        const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
        if (length > 0) {
            executable[length] = '\0';
            // Cuts the file name off: "/opt/app/bin/tool" becomes "/opt/app/bin", which goes into
            // the path followed by a semicolon.
            if (char* slash = std::strrchr(executable, '/'))
                *slash = '\0';
            path.append(executable).append(';');
        }
        if (systemFilesRead)
            path.append(kSystemDebugFolder);
    }
    passwd entry{};
    passwd* found = nullptr;
    // Room for the strings that the entry points to; the name is copied into the storage before
    // this goes out of scope.
    std::vector<char> scratch(16 * 1024);
    TextBuilder user(storage->userName, sizeof storage->userName);
    // A user id without an entry is reported as success with a null result, so both are checked.
    // The user name then stays empty.
    if (::getpwuid_r(::getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 &&
        found != nullptr)
        user.append(found->pw_name);
}

StackWalker::~StackWalker() = default;

// Brings the module table and the symbols up to date before a report, and has to run before
// loadModules and the callstack methods if modules were loaded since the last listing.
void StackWalker::prepareModules(std::chrono::milliseconds symbolWait)
{
    // A reading under way (at start-up it runs beside the program) is waited for: the
    // report's names come from it.
    Symbolizer::waitUntilPrepared(symbolWait);
    // The table listed ahead is kept while the same modules are loaded: listing reads
    // every module's file, which is no work for a fault handler.
    const std::uint64_t modules = lister->moduleSetSignature();
    // A signature of 0 says nothing about the modules, so it forces a new listing every time.
    if (modules == 0 || modules != listedModules) {
        lister->listModules(storage->modules);
        // This signature was taken before the listing. If a module is loaded in between, the next
        // signature differs and the table is listed again.
        listedModules = modules;
    }
    // Modules loaded since the last preparation are read here, as a last resort.
    symbolizer.prepare();
}

// Lists unconditionally and remembers the signature, so that a later prepareModules can keep this
// table.
void StackWalker::prepareSymbolsOfLoadedModules()
{
    lister->listModules(storage->modules);
    listedModules = lister->moduleSetSignature();
    symbolizer.prepare();
}

// The module table is filled before this returns; only the symbolizer's part is started
// differently from prepareSymbolsOfLoadedModules.
void StackWalker::prepareSymbolsInBackground()
{
    lister->listModules(storage->modules);
    listedModules = lister->moduleSetSignature();
    symbolizer.prepareInBackground();
}

// Can be called repeatedly: the header is printed once, and a later call prints just the modules
// whose base has not been listed before.
void StackWalker::loadModules()
{
    if (!symbolEngineStarted) {
        symbolEngineStarted = true;
        onSymInit(storage->searchPath, options, storage->userName);
    }
    const ModuleTable& modules = storage->modules;
    for (int i = 0; i < modules.size(); ++i) {
        const ModuleInfo& module = modules.at(i);
        // The list of printed bases grows across calls and is never emptied, so its own limit is
        // checked apart from the size of the table.
        if (alreadyListed(module.base) || storage->listedCount == ModuleTable::kCapacity)
            continue;
        storage->listed[storage->listedCount++] = module.base;
        onLoadModule(module);
    }
}

bool StackWalker::alreadyListed(std::uintptr_t base) const
{
    for (int i = 0; i < storage->listedCount; ++i) {
        if (storage->listed[i] == base)
            return true;
    }
    return false;
}

void StackWalker::showCallstack(const StackTrace& trace)
{
    walk(trace);
}

// Kept out of line so that it has a frame of its own. Without a context the trace begins in this
// method, as captureStack drops only its own frame; with one it begins at the interrupted
// instruction.
__attribute__((noinline)) void StackWalker::showCurrentCallstack(const void* context)
{
    // Recorded into the storage, since a trace of 1001 addresses takes about 8 KB on a 64-bit
    // system, much for the stack of a signal handler.
    captureStack(storage->current,
                 context != nullptr ? MachineContext::programCounter(context) : 0);
    walk(storage->current);
}

void StackWalker::walk(const StackTrace& trace)
{
    for (int i = 0; i < trace.count; ++i) {
        // Met only by a trace with more than kMaxFrames entries: that many are handled, then one
        // error line takes the place of the rest.
        if (i == kMaxFrames) {
            onDbgHelpErr("StackWalk64-Endless-Callstack!", 0, trace.frames[i]);
            return;
        }
        // The end of a stack, and frames at address 0, have nothing to show.
        if (trace.frames[i] != 0)
            showFrame(trace.frames[i]);
    }
}

// Looks the address up twice, in the symbolizer for names and lines and in the module table for
// the module, so a frame without symbols can still name its module.
void StackWalker::showFrame(std::uintptr_t address)
{
    SymbolInfo& symbol = storage->symbol;
    // Problems found during the lookup come back through onSymbolError, so their error lines are
    // printed before the frame's own line.
    symbolizer.describe(address, symbol, onSymbolError, this);
    const ModuleInfo* module = storage->modules.find(address);
    // One line per level of inlining, innermost first, all at the frame's address; a frame
    // without symbols still gets its one line.
    const int levels = symbol.count > 0 ? symbol.count : 1;
    // With two functions inlined into a third there are three levels, hence three entries with the
    // same offset.
    for (int i = 0; i < levels; ++i) {
        CallstackEntry entry;
        entry.offset = address;
        if (symbol.count > 0 && (options & RetrieveSymbol) != 0)
            entry.name = symbol.levels[i].function;
        // File and line are set together or not at all: without a line number the entry keeps its
        // default file name, and onStackFrame chooses its format by that name.
        if (symbol.count > 0 && (options & RetrieveLine) != 0 && symbol.levels[i].line > 0) {
            entry.lineFileName = symbol.levels[i].file;
            entry.lineNumber = symbol.levels[i].line;
        }
        if (module != nullptr && (options & RetrieveModuleInfo) != 0)
            entry.moduleName = module->name;
        // A frame line with a source line has no address field of its own: the symbol type
        // carries it, so that every frame can be looked up again.
        TextBuilder type(storage->symbolType, sizeof storage->symbolType);
        type.append(symbol.symbolType);
        if (entry.lineNumber > 0)
            type.append(" @ ").appendPointer(address);
        // The entry points into buffers that the next level or frame overwrites, so its texts are
        // good only during the call of onStackFrame.
        entry.symTypeString = storage->symbolType;
        onStackFrame(entry);
    }
}

// A plain function for the symbolizer to call; self is the walker that showFrame passed along with
// it.
void StackWalker::onSymbolError(void* self, const char* message, int error, std::uintptr_t address)
{
    static_cast<StackWalker*>(self)->onDbgHelpErr(message, error, address);
}

// Prints in one of two forms. With a source file the line reads like "main.cpp (42): run (DWARF @
// address)"; without one it starts with the address and the module instead. Names are tested by
// their first character, so they may be empty but not null.
void StackWalker::onStackFrame(const CallstackEntry& entry)
{
    TextBuilder line(storage->line, sizeof storage->line);
    const char* name = entry.name[0] != '\0' ? entry.name : "(function-name not available)";
    if (entry.lineFileName[0] != '\0') {
        line.append(entry.lineFileName).append(" (").appendSigned(entry.lineNumber).append("): ");
        line.append(name).append(" (").append(entry.symTypeString).append(")\n");
    } else {
        line.appendPointer(entry.offset).append(" (");
        line.append(entry.moduleName[0] != '\0' ? entry.moduleName : "(module-name not available)");
        line.append("): (filename not available): ").append(name);
        line.append(" (").append(entry.symTypeString).append(")\n");
    }
    onKitOutput(line.text());
}

// The number printed behind GetLastError is the error passed in, not one fetched here.
void StackWalker::onDbgHelpErr(const char* function, int error, std::uintptr_t address)
{
    TextBuilder line(storage->line, sizeof storage->line);
    line.append("ERROR: ").append(function).append(", GetLastError: ").appendSigned(error);
    line.append(" (Address: ").appendPointer(address).append(")\n");
    onKitOutput(line.text());
}

// Prints two lines, the symbol settings and the system version. The options appear as one decimal
// number, the sum of their flags.
void StackWalker::onSymInit(const char* searchPath, int symOptions, const char* userName)
{
    TextBuilder line(storage->line, sizeof storage->line);
    line.append("SymInit: Symbol-SearchPath: '").append(searchPath).append("', symOptions: ");
    line.appendSigned(symOptions).append(", UserName: '").append(userName).append("'\n");
    onKitOutput(line.text());

    utsname system{};
    // Zeros remain if uname fails, and the line is printed all the same with version 0.0.0.
    int release[3] = {0, 0, 0};
    if (::uname(&system) == 0)
        parseRelease(system.release, release);
    // The builder still holds the first line, which would otherwise be printed again in front of
    // the second.
    line.clear();
    line.append("OS-Version: ").appendSigned(release[0]).append('.').appendSigned(release[1]);
    line.append('.').appendSigned(release[2]).append(" (").append(system.sysname).append(' ');
    line.append(system.version).append(") 0x0-0x0\n");
    onKitOutput(line.text());
}

// Prints one module line. The result and the symbol fields come from the table as the lister left
// them; nothing is read from the module here.
void StackWalker::onLoadModule(const ModuleInfo& module)
{
    TextBuilder line(storage->line, sizeof storage->line);
    line.append(module.path)
        .append(':')
        .append(module.name)
        .append(" (")
        .appendPointer(module.base);
    line.append("), size: ")
        .appendDecimal(module.size)
        .append(" (result: ")
        .appendSigned(module.result);
    line.append("), SymType: '")
        .append(module.symbolType)
        .append("', PDB: '")
        .append(module.symbolFile);
    line.append('\'');
    // Needs both the option and a version in the table. Four numbers are always written, so 6.4.2
    // with the last one at its default reads 6.4.2.0.
    if ((options & RetrieveFileVersion) != 0 && module.hasVersion) {
        line.append(", fileVersion: ").appendSigned(module.version[0]).append('.');
        line.appendSigned(module.version[1])
            .append('.')
            .appendSigned(module.version[2])
            .append('.');
        line.appendSigned(module.version[3]);
    }
    line.append('\n');
    onKitOutput(line.text());
}

}  // namespace platform
