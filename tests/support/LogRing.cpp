/*
 * Gives a test a readable view of what was logged since the object was made. The constructor saves
 * the encrypt mode, turns encryption off and empties the ring. Each query then takes the ring's
 * current lines, and waitFor() repeats the count until enough of them match.
 */
#include "support/LogRing.h"

#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/CircularBuffer.h"
#include "support/Wait.h"

#include <stdexcept>

namespace tqtest {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);

ChatterLib::ChatterLibInitializer& library()
{
    ChatterLib::ChatterLibInitializer* global = ChatterLib::ChatterLibInitializer::global();
    if (!global)
        throw std::runtime_error("the logging library is not initialised");
    return *global;
}

}  // namespace

// The old mode is read in the initialiser, before the body overwrites it. Without a library this
// throws before anything has changed.
LogRing::LogRing() : m_previousMode(library().GetEncryptMode())
{
    library().SetEncryptMode(ChatterLib::EncryptNone);
    library().GetCircularBuffer()->clear();
}

LogRing::~LogRing()
{
    library().SetEncryptMode(static_cast<ChatterLib::EncryptMode>(m_previousMode));
}

std::vector<std::string> LogRing::lines() const
{
    return library().GetCircularBuffer()->lines();
}

int LogRing::count(const std::string& text) const
{
    int n = 0;
    // A line that holds the text twice still counts once.
    for (const std::string& line : lines())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

bool LogRing::waitFor(const std::string& text, int n, int timeoutMs) const
{
    return waitUntil([&] { return count(text) >= n; }, std::chrono::milliseconds(timeoutMs),
                     kPollInterval);
}

}  // namespace tqtest
