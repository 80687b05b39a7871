#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tqtest {

// Reads what the program logged from the logging library's ring of recent lines: it
// switches the line encryption off and starts with an empty ring; the encryption mode it
// found comes back when the object goes. Throws std::runtime_error when the library is
// not initialised.
class LogRing {
public:
    LogRing();
    ~LogRing();
    LogRing(const LogRing&) = delete;
    LogRing& operator=(const LogRing&) = delete;

    std::vector<std::string> lines() const;
    // The number of lines that hold the text.
    int count(const std::string& text) const;
    bool contains(const std::string& text) const { return count(text) > 0; }
    // Waits until at least n lines hold the text.
    bool waitFor(const std::string& text, int n = 1, int timeoutMs = 5000) const;

private:
    int m_previousMode;
};

}  // namespace tqtest
