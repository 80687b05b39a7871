#pragma once

#include "platform/crash/LoadedModuleLister.h"
#include "platform/crash/ModuleTable.h"
#include "platform/crash/StackCapture.h"
#include "platform/crash/Symbolizer.h"
#include "platform/crash/TextBuilder.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// Walks call stacks and lists modules, writing every line it produces through onKitOutput
// in the line formats of the Windows StackWalker kit (symbol-engine start, module lines,
// frame lines, error lines), so that reports read alike on every system. A subclass
// decides where the text goes.
//
// Every member used while other threads are stopped (loadModules, showCallstack,
// showCurrentCallstack) works in storage reserved at construction.
class StackWalker {
public:
    enum Options : int {
        RetrieveSymbol = 0x01,
        RetrieveLine = 0x02,
        RetrieveModuleInfo = 0x04,
        RetrieveFileVersion = 0x08,
        SymBuildPath = 0x10,
        OptionsAll = 0x1F,
    };
    // Frames shown per stack; a deeper stack ends with an error line.
    static constexpr int kMaxFrames = 1000;
    // How long a report waits for debug information still being read.
    static constexpr std::chrono::milliseconds kDefaultSymbolWait{5000};

    struct CallstackEntry {
        std::uintptr_t offset = 0;
        const char* name = "";  // function, "" when unknown
        const char* moduleName = "";  // "" when unknown
        const char* lineFileName = "";  // "" when unknown
        int lineNumber = 0;
        const char* symTypeString = "";
    };

    // lister: the module source (the dynamic loader's list when null). reading: whether
    // the debug information is read before the constructor returns or only when asked
    // for (the prepare functions; a report reads it as a last resort). systemFiles:
    // whether the system's separate debug files are read (and named in the module lines).
    explicit StackWalker(
        int options = OptionsAll, std::unique_ptr<ModuleLister> lister = nullptr,
        Symbolizer::Reading reading = Symbolizer::Reading::Now,
        Symbolizer::SystemDebugFiles systemFiles = Symbolizer::SystemDebugFiles::Skipped);
    virtual ~StackWalker();
    StackWalker(const StackWalker&) = delete;
    StackWalker& operator=(const StackWalker&) = delete;

    // Takes the current module list and reads the symbols of the modules. Call it before
    // stopping other threads (the loader's list has a lock that a stopped thread may hold).
    void prepareModules(std::chrono::milliseconds symbolWait = kDefaultSymbolWait);
    // Reads the debug information of the loaded modules unless it was read for the same
    // modules before. Slow the first time: call it outside any fault handler.
    void prepareSymbolsOfLoadedModules();
    // The same, reading on a thread; the module list is taken before it returns.
    void prepareSymbolsInBackground();
    // The symbol-engine lines the first time, then one line per module not listed before.
    void loadModules();
    // A stack recorded earlier (another thread's).
    void showCallstack(const StackTrace& trace);
    // The calling thread's stack; from the interrupted instruction when context (a signal
    // handler's machine context) is given, else from the caller.
    void showCurrentCallstack(const void* context = nullptr);

protected:
    // Per frame: by default the frame's line in the kit's format, through onKitOutput.
    virtual void onStackFrame(const CallstackEntry& entry);
    // Every line the walker writes.
    virtual void onKitOutput(const char* text) = 0;
    virtual void onDbgHelpErr(const char* function, int error, std::uintptr_t address);
    virtual void onSymInit(const char* searchPath, int symOptions, const char* userName);
    virtual void onLoadModule(const ModuleInfo& module);

private:
    struct Storage;

    static void onSymbolError(void* self, const char* message, int error, std::uintptr_t address);
    void walk(const StackTrace& trace);
    void showFrame(std::uintptr_t address);
    bool alreadyListed(std::uintptr_t base) const;

    int options;
    std::unique_ptr<ModuleLister> lister;
    std::unique_ptr<Storage> storage;
    Symbolizer symbolizer;
    // Which modules storage's table lists (the lister's signature; 0: none listed yet).
    std::uint64_t listedModules = 0;
    bool symbolEngineStarted = false;
};

}  // namespace platform
