#include "common/chatter_lib/ChatterLibInitializer.h"

#include "common/chatter_lib/CircularBuffer.h"
#include "common/chatter_lib/ConsoleSinkBuffer.h"
#include "common/chatter_lib/LogLine.h"
#include "common/chatter_lib/NullBuffer.h"
#include "common/chatter_lib/TQLogStream.h"
#include "common/settings/Settings.h"

#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

// Before the library object: the standard streams it tees to must exist first.
#include <iostream>
#include <stdexcept>

namespace ChatterLib {

// Constant-initialised, so it reads null even before any dynamic initialisation has run.
alignas(kCacheLineSize) std::atomic<ChatterLibInitializer*> ChatterLibInitializer::initialized{
    nullptr};

namespace {

bool isValidMode(EncryptMode mode)
{
    return mode == DefaultEncrypted || mode == EncryptAll || mode == EncryptNone;
}

}  // namespace

ChatterLibInitializer::ChatterLibInitializer()
{
    // The null stream is built before the streams that use it, so it is destroyed after them.
    nullStream();
    const Settings settings;
    systemLogEnabled = settings.getSystemLogEnable();
    const std::string logKey = settings.getLogEncryptionKey();
    circularBuffer = boost::make_shared<CircularBuffer>(0);
    outputSink = std::make_unique<ConsoleSinkBuffer>(std::cout.rdbuf(), "standard output");
    errorSink = std::make_unique<ConsoleSinkBuffer>(std::clog.rdbuf(), "standard error");
    outputConsole = std::make_unique<std::ostream>(outputSink.get());
    errorConsole = std::make_unique<std::ostream>(errorSink.get());
    for (int slot = FatalSlot; slot <= DebugUnencryptedSlot; ++slot) {
        std::ostream& console = slot == InformationToClogSlot ? *errorConsole : *outputConsole;
        const bool encrypt = slot == DebugUnencryptedSlot ? false : !systemLogEnabled;
        streams[static_cast<std::size_t>(slot - 1)] = boost::make_shared<TQLogStream>(
            circularBuffer, console, encrypt, systemLogEnabled, logKey);
    }
    // Only the first instance is the library's; another one (never made by the program) stays private.
    ChatterLibInitializer* expected = nullptr;
    initialized.compare_exchange_strong(expected, this);
}

ChatterLibInitializer::~ChatterLibInitializer()
{
    ChatterLibInitializer* self = this;
    if (!initialized.compare_exchange_strong(self, nullptr)) {
        releaseStreams();
        return;
    }
    // A line that was being written when the flag went down finishes before the streams go.
    std::lock_guard<std::mutex> lock(outputLock);
    releaseStreams();
}

void ChatterLibInitializer::releaseStreams()
{
    for (int slot = DebugUnencryptedSlot; slot >= FatalSlot; --slot)
        streams[static_cast<std::size_t>(slot - 1)].reset();
    circularBuffer.reset();
}

void ChatterLibInitializer::SetEncryptMode(EncryptMode mode)
{
    std::lock_guard<std::mutex> lock(outputLock);
    if (!isValidMode(mode))
        BOOST_THROW_EXCEPTION(
            std::logic_error("unhandled mode: " + std::to_string(static_cast<int>(mode))));
    encryptMode.store(mode);
    for (int slot = FatalSlot; slot < DebugUnencryptedSlot; ++slot)
        streams[static_cast<std::size_t>(slot - 1)]->SetEncryptionMode(mode);
}

void ChatterLibInitializer::noteConsoleFailure(Console console, int error)
{
    (console == Console::Output ? outputSink : errorSink)->noteFailure(error);
}

void ChatterLibInitializer::reportConsoleFailures()
{
    // Taken before the line is written: the line itself may fail on the same console,
    // and that failure is then one of the later ones that are dropped.
    for (ConsoleSinkBuffer* sink : {outputSink.get(), errorSink.get()}) {
        const std::string failure = sink->takePendingFailure();
        if (!failure.empty())
            logWarning() << failure << std::endl;
    }
}

TQLogStream* ChatterLibInitializer::stream(int slot) const
{
    if (slot < FatalSlot || slot > DebugUnencryptedSlot)
        return nullptr;
    return streams[static_cast<std::size_t>(slot - 1)].get();
}

// The library's single instance.
ChatterLibInitializer chatterLibInitializer;

}  // namespace ChatterLib
