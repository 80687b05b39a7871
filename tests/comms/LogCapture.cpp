/*
 * Reads back the lines held in the logging library's circular buffer, so a test can check what was
 * logged. Constructing the object turns encryption off and clears that buffer, which belongs to
 * the library and is therefore shared by all instances. Waiting polls the count, and each count
 * fetches the lines afresh.
 */
#include "comms/LogCapture.h"

#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/CircularBuffer.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

ChatterLib::ChatterLibInitializer& library()
{
    ChatterLib::ChatterLibInitializer* global = ChatterLib::ChatterLibInitializer::global();
    if (!global)
        throw std::runtime_error("the logging library is not initialised");
    return *global;
}

}  // namespace

LogCapture::LogCapture()
{
    library().SetEncryptMode(ChatterLib::EncryptNone);
    library().GetCircularBuffer()->clear();
}

std::vector<std::string> LogCapture::lines() const
{
    return library().GetCircularBuffer()->lines();
}

int LogCapture::count(const std::string& text) const
{
    int n = 0;
    for (const std::string& line : lines())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

bool LogCapture::waitFor(const std::string& text, int n, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Counting comes before the deadline check, so text already logged succeeds even with a
    // timeout of 0.
    while (count(text) < n) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
