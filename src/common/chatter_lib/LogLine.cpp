#include "common/chatter_lib/LogLine.h"

#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/TQLogStream.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

using ChatterLib::ChatterLibInitializer;

LogLine makeLogLine(int level, int slot);

namespace {

const char* levelName(int level)
{
    switch (level) {
    case 0:
        return "D";
    case 1:
        return "Information";
    case 2:
        return "Warning";
    case 3:
        return "Critical";
    case 4:
        return "Fatal";
    default:
        return "unknown";
    }
}

struct FreeDeleter {
    void operator()(char* buffer) const { std::free(buffer); }
};

int printfLine(LogLine line, const char* format, va_list args)
{
    return chatter_vformat(line, format, args);
}

} // namespace

LogLine::LogLine(std::ostream* sink, bool disabled)
    : disabled(disabled)
    , sink(sink)
{
}

LogLine::LogLine(LogLine&& other) noexcept
    : noBlankBeforeNext(other.noBlankBeforeNext)
    , autoBlank(other.autoBlank)
    , disabled(other.disabled)
    , ownsOutput(other.ownsOutput)
    , text(std::move(other.text))
    , sink(other.sink)
{
    other.ownsOutput = false;
}

LogLine::~LogLine()
{
    if (!ownsOutput || disabled || noBlankBeforeNext || !sink)
        return;
    try {
        write();
    } catch (...) {
        // A line that cannot be written is dropped.
    }
}

void LogLine::write() const
{
    ChatterLibInitializer* library = ChatterLibInitializer::global();
    if (!library)
        return;
    const std::string line = text.str();
    {
        std::lock_guard<std::mutex> lock(library->outputMutex());
        // The library may have begun its teardown while this thread waited for the lock.
        if (!ChatterLibInitializer::isInitialized())
            return;
        sink->clear();
        sink->write(line.data(), static_cast<std::streamsize>(line.size()));
        sink->flush();
    }
    // A console that failed during this line is reported by a line of its own, written
    // once the lock is free again.
    if (ChatterLibInitializer::isInitialized())
        library->reportConsoleFailures();
}

void LogLine::beforeItem()
{
    if (!noBlankBeforeNext && autoBlank)
        text << ' ';
    noBlankBeforeNext = false;
}

LogLine& LogLine::operator<<(const char* item)
{
    if (disabled)
        return *this;
    beforeItem();
    // Inserting a null pointer would fail the text stream and lose the rest of the line.
    text << (item ? item : "(null)");
    return *this;
}

LogLine& LogLine::operator<<(std::ostream& (*manip)(std::ostream&))
{
    if (!disabled)
        manip(text);
    return *this;
}

LogLine& LogLine::operator<<(std::ios_base& (*manip)(std::ios_base&))
{
    if (!disabled)
        manip(text);
    return *this;
}

void LogLine::header(int level)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
    text << " [" << levelName(level) << "][" << stamp << "]: ";
}

LogLine makeLogLine(int level, int slot)
{
    ChatterLibInitializer* library = ChatterLibInitializer::global();
    if (!library)
        return LogLine(nullptr, true);
    LogLine line(library->stream(slot), false);
    line.header(level);
    return line;
}

LogLine logDebug() { return makeLogLine(0, ChatterLibInitializer::DebugSlot); }
LogLine logInformation() { return makeLogLine(1, ChatterLibInitializer::InformationSlot); }
LogLine logWarning() { return makeLogLine(2, ChatterLibInitializer::WarningSlot); }
LogLine logCritical() { return makeLogLine(3, ChatterLibInitializer::CriticalSlot); }
LogLine logFatal() { return makeLogLine(4, ChatterLibInitializer::FatalSlot); }
LogLine logInformationToClog() { return makeLogLine(1, ChatterLibInitializer::InformationToClogSlot); }
LogLine logDebugUnencrypted() { return makeLogLine(0, ChatterLibInitializer::DebugUnencryptedSlot); }

int chatter_vformat(LogLine& line, const char* format, va_list args)
{
    if (!format)
        return 0;
    // Measuring consumes a va_list, so it works on a copy and leaves `args` for the formatting.
    va_list measureArgs;
    va_copy(measureArgs, args);
    char probe[1];
    const int length = std::vsnprintf(probe, sizeof probe, format, measureArgs);
    va_end(measureArgs);
    if (length <= 0)
        return 0;
    const std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1)));
    if (!buffer)
        return -1;
    const int result = std::vsnprintf(buffer.get(), static_cast<std::size_t>(length) + 1, format, args);
    if (!line.isDisabled())
        line << static_cast<const char*>(buffer.get());
    return result;
}

int chatter_printf_debug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = printfLine(logDebug(), format, args);
    va_end(args);
    return result;
}

int chatter_printf_info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = printfLine(logInformation(), format, args);
    va_end(args);
    return result;
}

int chatter_printf_warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = printfLine(logWarning(), format, args);
    va_end(args);
    return result;
}

int chatter_printf_critical(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = printfLine(logCritical(), format, args);
    va_end(args);
    return result;
}

int chatter_printf_fatal(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = printfLine(logFatal(), format, args);
    va_end(args);
    return result;
}
