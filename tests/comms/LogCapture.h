#pragma once

// Reads what the program logged: switches the log library's encryption off for the ring
// of recent lines and reads the lines back from it.

#include <string>
#include <vector>

class LogCapture {
public:
    // Starts with an empty ring.
    LogCapture();

    std::vector<std::string> lines() const;
    // Lines that hold text.
    int count(const std::string& text) const;
    bool contains(const std::string& text) const { return count(text) > 0; }
    // Waits until at least n lines hold text.
    bool waitFor(const std::string& text, int n = 1, int timeoutMs = 5000) const;
};
