#pragma once

#include "common/utils/CrashReporterOptions.h"

#include <atomic>
#include <memory>
#include <string>

namespace utils {

// The process-wide crash reporter: installed once by main before anything else runs, it
// writes a report when the process fails (see Win32SignalHandler) and on request.
class SignalHandler {
public:
    // Something that lives as long as the reporter and goes with it.
    class Attachment {
    public:
        virtual ~Attachment() = default;
    };

    virtual ~SignalHandler();
    SignalHandler(const SignalHandler&) = delete;
    SignalHandler& operator=(const SignalHandler&) = delete;

    // Creates the reporter with the report-file prefix; a second call does nothing (the
    // first prefix stays). The reporter then lives until the process ends.
    static void install(const std::string& prefix);
    static void install(const std::string& prefix, CrashReporterOptions options);
    // Removes the reporter and its hooks.
    static void uninstall();
    // The installed reporter, or null.
    static SignalHandler* instance();

    // Writes a report headed "dumpCircularBuffer called." and returns; nothing without an
    // installed reporter.
    static void dumpCircularBuffer();

    // Gives the calling thread the alternate signal stack on which a crash of that thread is
    // reported even when its own stack has overflowed. Call it first thing in every thread
    // the program starts (the installing thread has it already); false when it could not be
    // made. A thread without one is still reported, except after a stack overflow.
    static bool prepareCurrentThread();

    // Reads the debug information of the modules loaded since the reporter was installed
    // (unless told otherwise, the reporter reads that of the modules present at its
    // installation), so that a report only looks names up. The reading runs on a thread
    // of the reporter's while the program goes on; a report waits for it. Call it once
    // the program has loaded its plugins.
    static void prepareSymbols();

    void attach(std::unique_ptr<Attachment> object) { attachedObject = std::move(object); }

protected:
    SignalHandler() = default;

private:
    std::unique_ptr<Attachment> attachedObject;

    static std::atomic<SignalHandler*> installed;
};

}  // namespace utils
