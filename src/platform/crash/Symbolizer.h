#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

struct backtrace_state;

namespace platform {

// What the symbols of the modules tell about one code address: the function it lies in and,
// where the compiler inlined calls there, the chain of inlined functions, innermost first.
struct SymbolInfo {
    static constexpr int kMaxLevels = 8;
    static constexpr std::size_t kNameSize = 1024;
    static constexpr std::size_t kFileSize = 1024;

    struct Level {
        char function[kNameSize];  // "" when unknown
        char file[kFileSize];  // "" when unknown
        int line;  // 0 when unknown
    };

    // levels[0] is the innermost function at the address, levels[count - 1] the function
    // whose code it is; each level's file and line are where that level stands.
    Level levels[kMaxLevels];
    int count = 0;
    // Where the names came from: "DWARF" (debug information), "ELF" (symbol table),
    // "-nosymbols-" (nothing).
    const char* symbolType = "-nosymbols-";
};

// Function names and source lines of code addresses, from the modules' DWARF debug
// information and symbol tables (GCC's libbacktrace), C++ names demangled without the heap
// (libiberty's callback demangler). Lookups are safe while other threads are stopped: the
// library takes its memory from mmap, not from the heap, and the demangler uses the stack.
//
// The debug information is read ahead, outside any fault handler: prepare reads that of
// every loaded module into the process's one state (the library's states cannot be
// freed), and reads again only when modules have been loaded or unloaded since, so
// that describe, in a report, only looks up.
//
// Which debug information is read: that inside each loaded module (the program's own,
// and any library's that carries it) always; the separate debug files of the system's
// debug packages only with SystemDebugFiles::Read. Without them, frames in those
// libraries are named from their own symbol tables. The process has one state, so the
// choice of the symbolizer that reads holds for every lookup of the process.
//
// Reading takes a good part of a second for a Qt program with its debug information, and
// the library reads while it holds the dynamic loader's lock (no module can be loaded
// meanwhile). So a program may have it read later, on a thread of the symbolizer's own
// (prepareInBackground), and wait for it only when a report needs it (waitUntilPrepared).
class Symbolizer {
public:
    // A failure of the library: message, errno, the address looked up.
    using ErrorSink = void (*)(void* user, const char* message, int error, std::uintptr_t address);
    enum class Reading { Now, OnRequest };
    // Whether the files under the system's debug folder are read (BacktraceFileAccess).
    enum class SystemDebugFiles { Skipped, Read };

    // Prepares now (see prepare), or only when asked to: the first one of the process to
    // prepare reads the debug information.
    explicit Symbolizer(Reading reading = Reading::Now,
                        SystemDebugFiles systemFiles = SystemDebugFiles::Skipped);
    // Waits for its reading thread.
    ~Symbolizer();
    Symbolizer(const Symbolizer&) = delete;
    Symbolizer& operator=(const Symbolizer&) = delete;

    // Whether debug information has been read (prepare has run).
    bool isReady() const;
    // Reads the debug information of the loaded modules now, unless it was read for the
    // same modules before. Call it at start-up and after loading modules, and before other
    // threads are stopped: it asks the dynamic loader for the module list.
    void prepare();
    // The same on the symbolizer's thread; the caller goes on at once. A request while the
    // thread still reads makes it read once more when done (modules may have come since).
    void prepareInBackground();
    // Waits, at most limit, while a reading of the process (in the background or on
    // another thread) is under way; true when none is under way any more. Returns at once
    // on the reading thread itself. Safe in a signal handler: atomics and nanosleep only.
    static bool waitUntilPrepared(std::chrono::milliseconds limit);
    // Whether a thread is reading debug information at this moment.
    static bool isReading();
    void describe(std::uintptr_t address, SymbolInfo& info, ErrorSink sink = nullptr,
                  void* user = nullptr);

    // A mangled C++ name with its parameters into buffer; false (buffer untouched) when the
    // name is not a mangled one.
    static bool demangle(const char* name, char* buffer, std::size_t size);

private:
    void readInBackground();

    const SystemDebugFiles systemFiles;
    std::mutex readerLock;
    std::thread reader;
    // Guarded by readerLock: the thread runs, and has been asked to read once more.
    bool readerRunning = false;
    bool readAgain = false;
};

}  // namespace platform
