#include "common/utils/SignalHandler.h"

#include "common/utils/Win32SignalHandler.h"
#include "platform/crash/AltSignalStack.h"

#include <mutex>

namespace utils {

std::atomic<SignalHandler*> SignalHandler::installed{nullptr};

SignalHandler::~SignalHandler() = default;

void SignalHandler::install(const std::string& prefix)
{
    install(prefix, CrashReporterOptions{});
}

void SignalHandler::install(const std::string& prefix, CrashReporterOptions options)
{
    static std::mutex installing;
    const std::lock_guard<std::mutex> lock(installing);
    if (installed.load() != nullptr)
        return;
    // The crash handlers reach the reporter through this pointer until the process ends,
    // so ownership passes to it (and back in uninstall).
    installed.store(std::make_unique<Win32SignalHandler>(prefix, std::move(options)).release());
}

void SignalHandler::uninstall()
{
    std::unique_ptr<SignalHandler> reporter(installed.exchange(nullptr));
}

SignalHandler* SignalHandler::instance()
{
    return installed.load();
}

void SignalHandler::dumpCircularBuffer()
{
    Win32SignalHandler::dumpCircularBuffer();
}

void SignalHandler::prepareSymbols()
{
    Win32SignalHandler::prepareSymbols();
}

bool SignalHandler::prepareCurrentThread()
{
    return platform::AltSignalStack::setUpForCurrentThread();
}

}  // namespace utils
