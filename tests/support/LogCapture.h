#pragma once

#include <array>
#include <sstream>
#include <streambuf>
#include <string>

namespace tqtest {

// While it lives, every finished log line of every level of the logging library goes
// into one string instead of the console (and the ring of recent lines), so a test can
// read exactly what was logged. Without an initialised library it captures nothing.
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
    // Points the library's streams at the capture, or back where they pointed before.
    void redirect(bool capture);

    std::stringbuf m_captured;
    std::array<std::streambuf*, 8> m_previous{};
};

}  // namespace tqtest
