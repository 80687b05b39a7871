#pragma once

#include <cstddef>
#include <cstdint>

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
class Symbolizer {
public:
    // A failure of the library: message, errno, the address looked up.
    using ErrorSink = void (*)(void* user, const char* message, int error, std::uintptr_t address);

    // Prepares (see prepare): the first one of the process reads the debug information.
    Symbolizer();

    // Whether debug information has been read (prepare has run).
    bool isReady() const;
    // Reads the debug information of the loaded modules now, unless it was read for the
    // same modules before. Call it at start-up and after loading modules, and before other
    // threads are stopped: it asks the dynamic loader for the module list.
    void prepare();
    void describe(std::uintptr_t address, SymbolInfo& info, ErrorSink sink = nullptr,
                  void* user = nullptr);

    // A mangled C++ name with its parameters into buffer; false (buffer untouched) when the
    // name is not a mangled one.
    static bool demangle(const char* name, char* buffer, std::size_t size);
};

}  // namespace platform
