#pragma once

#include "common/utils/CrashRingSource.h"
#include "platform/crash/MemoryCounterSource.h"
#include "platform/crash/ModuleLister.h"
#include "platform/crash/SignalThreadSuspender.h"
#include "platform/crash/StackWalker.h"
#include "platform/crash/ThreadLister.h"
#include "platform/crash/ThreadSuspender.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace utils {

// How a crash reporter is built. The defaults are the program's; tests shorten the limits
// and put in fakes. A null source means the process's own.
struct CrashReporterOptions {
    // A thread that does not stop within this time is reported as one that could not be
    // suspended, and the report goes on without it.
    static constexpr std::chrono::milliseconds kSuspendAnswerTimeout =
        platform::SignalThreadSuspender::kDefaultAnswerTimeout;
    // Room reserved for stopped threads; a thread beyond it is reported as not suspended.
    static constexpr std::size_t kMaxSuspendedThreads = 64;

    // A report waits this long at most for the debug information still being read.
    static constexpr std::chrono::milliseconds kSymbolWait =
        platform::StackWalker::kDefaultSymbolWait;

    std::chrono::milliseconds suspendAnswerTimeout = kSuspendAnswerTimeout;
    std::chrono::milliseconds symbolWait = kSymbolWait;
    std::size_t maxSuspendedThreads = kMaxSuspendedThreads;
    // Hook the process (fault and abort signals, the terminate handler). Off for a reporter
    // that only writes reports on request.
    bool hookProcess = true;
    // Read the modules' debug information while installing. Off: the program asks for it
    // (SignalHandler::prepareSymbols), and a report made before reads it as a last resort.
    bool readSymbolsAtInstall = true;
    // Read the separate debug files of the system's debug packages too (under
    // /usr/lib/debug). Off, the program's own debug information and every module's
    // symbol table name the frames: the C library's debug file alone, inflated, would
    // stay in memory for the whole run (some 20 MB) for names the symbol table has.
    bool systemDebugFiles = false;
    // The folder of the report file; empty: the setting "storage_hidden_location".
    std::string reportFolder;

    std::unique_ptr<platform::ThreadLister> threads;
    std::unique_ptr<platform::ThreadSuspender> suspender;
    std::unique_ptr<platform::MemoryCounterSource> memory;
    std::unique_ptr<platform::ModuleLister> modules;
    std::unique_ptr<CrashRingSource> ring;
};

}  // namespace utils
