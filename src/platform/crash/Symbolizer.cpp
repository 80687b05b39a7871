#include "platform/crash/Symbolizer.h"

#include "platform/crash/AltSignalStack.h"
#include "platform/crash/BacktraceFileAccess.h"
#include "platform/crash/LoadedModuleLister.h"
#include "platform/crash/TextBuilder.h"

#include <backtrace.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <system_error>

// libiberty's own prototype of basename clashes with the C library's; it is not used here.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>

namespace platform {

namespace {

struct LookupContext {
    SymbolInfo* info;
    Symbolizer::ErrorSink sink;
    void* user;
    std::uintptr_t address;
};

void copyText(char* target, std::size_t size, const char* text)
{
    TextBuilder builder(target, size);
    builder.append(text);
}

void setFunctionName(char* target, std::size_t size, const char* name)
{
    if (!Symbolizer::demangle(name, target, size))
        copyText(target, size, name);
}

void onError(void* data, const char* message, int error)
{
    auto* lookup = static_cast<LookupContext*>(data);
    // -1: a module without debug information, which is no fault.
    if (lookup != nullptr && lookup->sink != nullptr && error > 0)
        lookup->sink(lookup->user, message, error, lookup->address);
}

// Called once per level, innermost first; the last call is the function whose code it is.
int onLine(void* data, std::uintptr_t, const char* file, int line, const char* function)
{
    SymbolInfo& info = *static_cast<LookupContext*>(data)->info;
    if (function == nullptr)
        return 0;
    if (info.count == SymbolInfo::kMaxLevels) {
        // Deeper chains keep their innermost levels and the outermost function.
        --info.count;
    }
    SymbolInfo::Level& level = info.levels[info.count++];
    setFunctionName(level.function, sizeof level.function, function);
    copyText(level.file, sizeof level.file, file != nullptr && line > 0 ? file : "");
    level.line = file != nullptr && line > 0 ? line : 0;
    info.symbolType = "DWARF";
    return 0;
}

// The symbol table names the function whose code holds the address with its full,
// qualified name, which the debug information may give only in short.
void onSymbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t)
{
    SymbolInfo& info = *static_cast<LookupContext*>(data)->info;
    if (symbol == nullptr)
        return;
    if (info.count == 0) {
        info.levels[0].file[0] = '\0';
        info.levels[0].line = 0;
        info.count = 1;
        info.symbolType = "ELF";
    }
    SymbolInfo::Level& outermost = info.levels[info.count - 1];
    setFunctionName(outermost.function, sizeof outermost.function, symbol);
}

void onDemangledPart(const char* text, std::size_t length, void* builder)
{
    static_cast<TextBuilder*>(builder)->append(text, length);
}

// The process's state with the debug information of the modules that were loaded when
// it was made, and which modules those were. Never freed: libbacktrace has no way to
// release a state, and a report may be using the previous one.
struct SharedState {
    std::atomic<backtrace_state*> state{nullptr};
    std::atomic<std::uint64_t> modules{0};
    std::atomic_flag making = ATOMIC_FLAG_INIT;
    // Readings under way: one per thread making a state, one per background thread from
    // its request to its end. And the threads doing them, which must not wait for
    // themselves.
    std::atomic<int> underWay{0};
    std::atomic<long> maker{0};
    std::atomic<long> background{0};
};

long currentThreadId()
{
    return static_cast<long>(::syscall(SYS_gettid));
}

SharedState& shared()
{
    static SharedState instance;
    return instance;
}

// Reads every loaded module's debug information into a new state: libbacktrace reads it
// all at the first lookup and never again.
backtrace_state* makeLoadedState()
{
    backtrace_state* made = backtrace_create_state(nullptr, 1, onError, nullptr);
    if (made == nullptr)
        return nullptr;
    const auto ignore = [](void*, std::uintptr_t, const char*, int, const char*) { return 1; };
    backtrace_pcinfo(made, reinterpret_cast<std::uintptr_t>(&makeLoadedState), ignore, onError,
                     nullptr);
    return made;
}

}  // namespace

Symbolizer::Symbolizer(Reading reading, SystemDebugFiles systemFiles) : systemFiles(systemFiles)
{
    if (reading == Reading::Now)
        prepare();
}

Symbolizer::~Symbolizer()
{
    std::thread finishing;
    {
        std::lock_guard<std::mutex> guard(readerLock);
        readAgain = false;
        finishing = std::move(reader);
    }
    if (finishing.joinable())
        finishing.join();
}

bool Symbolizer::isReady() const
{
    return shared().state.load() != nullptr;
}

void Symbolizer::prepare()
{
    SharedState& process = shared();
    const std::uint64_t modules = loadedModuleSignature();
    if (process.state.load() != nullptr && process.modules.load() == modules)
        return;
    // One maker at a time; a thread that finds another making goes on with what there is.
    if (process.making.test_and_set())
        return;
    ++process.underWay;
    process.maker.store(currentThreadId());
    allowSystemDebugFiles(systemFiles == SystemDebugFiles::Read);
    if (backtrace_state* made = makeLoadedState()) {
        process.modules.store(modules);
        process.state.store(made);
    }
    process.maker.store(0);
    --process.underWay;
    process.making.clear();
}

void Symbolizer::prepareInBackground()
{
    std::lock_guard<std::mutex> guard(readerLock);
    if (readerRunning) {
        readAgain = true;
        return;
    }
    // A thread that has ended is joined before the next one takes its place.
    if (reader.joinable())
        reader.join();
    readerRunning = true;
    ++shared().underWay;
    try {
        reader = std::thread([this] { readInBackground(); });
    } catch (const std::system_error&) {
        // No thread to spare: a report made later reads the debug information itself.
        readerRunning = false;
        --shared().underWay;
    }
}

void Symbolizer::readInBackground()
{
    SharedState& process = shared();
    process.background.store(currentThreadId());
    // A fault while reading is reported like any other thread's.
    AltSignalStack::setUpForCurrentThread();
    for (;;) {
        prepare();
        std::lock_guard<std::mutex> guard(readerLock);
        if (!readAgain) {
            readerRunning = false;
            break;
        }
        readAgain = false;
    }
    process.background.store(0);
    --process.underWay;
}

bool Symbolizer::isReading()
{
    return shared().maker.load() != 0;
}

bool Symbolizer::waitUntilPrepared(std::chrono::milliseconds limit)
{
    const SharedState& process = shared();
    const long self = currentThreadId();
    constexpr long kStepNs = 1000000;
    const timespec step{0, kStepNs};
    for (long waited = 0; process.underWay.load() > 0; waited += kStepNs) {
        if (process.maker.load() == self || process.background.load() == self)
            return true;
        if (waited >= static_cast<long>(limit.count()) * 1000000L)
            return false;
        ::nanosleep(&step, nullptr);
    }
    return true;
}

void Symbolizer::describe(std::uintptr_t address, SymbolInfo& info, ErrorSink sink, void* user)
{
    info.count = 0;
    info.symbolType = "-nosymbols-";
    backtrace_state* state = shared().state.load();
    if (state == nullptr)
        return;
    LookupContext lookup{&info, sink, user, address};
    backtrace_pcinfo(state, address, onLine, onError, &lookup);
    backtrace_syminfo(state, address, onSymbol, onError, &lookup);
}

bool Symbolizer::demangle(const char* name, char* buffer, std::size_t size)
{
    if (name == nullptr || name[0] != '_' || name[1] != 'Z')
        return false;
    char scratch[SymbolInfo::kNameSize];
    TextBuilder builder(scratch, sizeof scratch);
    if (cplus_demangle_v3_callback(name, DMGL_PARAMS | DMGL_ANSI, onDemangledPart, &builder) == 0)
        return false;
    copyText(buffer, size, builder.text());
    return true;
}

}  // namespace platform
