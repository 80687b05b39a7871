#pragma once

#include <array>
#include <sstream>
#include <streambuf>
#include <string>

// While it lives, every finished log line of every level goes into one string
// instead of the console and the ring, so a test can read exactly what was logged.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;
    // The text with every header time "[YYYY-MM-DD HH:MM:SS]" written as "[time]".
    std::string withoutTimes() const;

private:
    std::stringbuf captured;
    std::array<std::streambuf*, 8> previous{};
};
