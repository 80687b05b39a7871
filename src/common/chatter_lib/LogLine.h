#pragma once

#include <cstdarg>
#include <ios>
#include <ostream>
#include <sstream>
#include <string>

// One log line: made by a level function, filled with operator<<, written with its
// header in one piece (and flushed) when it is destroyed at the end of the statement.
//
//   logWarning() << "Port" << 20497 << "busy";
//   ->  " [Warning][2014-11-03 17:05:09]: Port 20497 busy"
//
// Items are separated by one blank; a line into which nothing was streamed writes nothing,
// and so does every line made while the logging library is not initialised.
// Logging never throws and never reports an error.
namespace ChatterLib {
class TQLogStream;
}

class LogLine {
public:
    LogLine(LogLine&& other) noexcept;
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    LogLine& operator=(LogLine&&) = delete;
    ~LogLine();

    template <typename T>
    LogLine& operator<<(const T& item)
    {
        if (disabled)
            return *this;
        beforeItem();
        text << item;
        return *this;
    }
    // A null pointer is written as "(null)".
    LogLine& operator<<(const char* item);
    LogLine& operator<<(char* item) { return *this << static_cast<const char*>(item); }
    // Manipulators act on the text directly: no blank, and the blank rule is left as it is.
    LogLine& operator<<(std::ostream& (*manip)(std::ostream&));
    LogLine& operator<<(std::ios_base& (*manip)(std::ios_base&));

    // Writes the header of a level: " [" name "]" "[" UTC time "]" ": ".
    void header(int level);

    bool isDisabled() const { return disabled; }

private:
    friend LogLine makeLogLine(int level, int slot);
    LogLine(ChatterLib::TQLogStream* sink, bool disabled);
    void beforeItem();
    void write() const;

    bool noBlankBeforeNext = true;
    bool autoBlank = true;
    bool disabled = false;
    bool ownsOutput = true;
    std::ostringstream text;
    ChatterLib::TQLogStream* sink = nullptr;
};

LogLine logDebug();
LogLine logInformation();
LogLine logWarning();
LogLine logCritical();
LogLine logFatal();
// Information whose console side is std::clog.
LogLine logInformationToClog();
// Debug whose ring side is never encrypted.
LogLine logDebugUnencrypted();

// printf-style logging, one line per call (levels 0 to 4). Result: the length of the
// formatted text, 0 when it is empty or cannot be formatted, -1 when it cannot be allocated.
int chatter_printf_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
int chatter_printf_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
int chatter_printf_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
int chatter_printf_critical(const char* format, ...) __attribute__((format(printf, 1, 2)));
int chatter_printf_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends the formatted text to `line` as one item; the shared worker of the printf family.
int chatter_vformat(LogLine& line, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
