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
    case 0: return "D";
    case 1: return "Information";
    case 2: return "Warning";
    case 3: return "Critical";
    case 4: return "Fatal";
    default: return "unknown";
    }
}

struct FreeDeleter {
    void operator()(char* buffer) const { std::free(buffer); }
};

// "YYYY-MM-DD HH:MM:SS" of a time in UTC, by arithmetic on the civil calendar: gmtime_r
// takes the C library's time-zone lock, and threads logging together queue there.
void utcStamp(std::time_t time, char* out, std::size_t size)
{
    constexpr long long kSecondsPerDay = 86400;
    long long days = static_cast<long long>(time) / kSecondsPerDay;
    long long seconds = static_cast<long long>(time) % kSecondsPerDay;
    if (seconds < 0) {
        seconds += kSecondsPerDay;
        --days;
    }
    // Days since 1970-01-01 to year, month and day (proleptic Gregorian calendar, eras of
    // 400 years starting on 1 March).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shiftedMonth = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const long long month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    std::snprintf(out, size, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(year % 10000),
                  static_cast<int>(month), static_cast<int>(day), static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

int printfLine(LogLine line, const char* format, va_list args)
{
    return chatter_vformat(line, format, args);
}

}  // namespace

LogLine::LogLine(ChatterLib::TQLogStream* sink, bool disabled) : disabled(disabled), sink(sink) {}

LogLine::LogLine(LogLine&& other) noexcept
    : noBlankBeforeNext(other.noBlankBeforeNext), autoBlank(other.autoBlank),
      disabled(other.disabled), ownsOutput(other.ownsOutput), text(std::move(other.text)),
      sink(other.sink)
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
    // The text, its encryption and its ring entries are made before the output lock:
    // only handing them to the console and the ring runs under it.
    // The entries of the ring that drop out are freed here too, after the lock.
    const std::string line = text.str();
    ChatterLib::OutputQueue::Line queued;
    queued.stream = sink;
    queued.text = &line;
    sink->prepare(line, queued.prepared);
    library->lineQueue().write(queued);
    // A console that failed during this line is reported by a line of its own, written
    // once the output lock is free again.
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
    char stamp[32];
    utcStamp(std::time(nullptr), stamp, sizeof stamp);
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

LogLine logDebug()
{
    return makeLogLine(0, ChatterLibInitializer::DebugSlot);
}
LogLine logInformation()
{
    return makeLogLine(1, ChatterLibInitializer::InformationSlot);
}
LogLine logWarning()
{
    return makeLogLine(2, ChatterLibInitializer::WarningSlot);
}
LogLine logCritical()
{
    return makeLogLine(3, ChatterLibInitializer::CriticalSlot);
}
LogLine logFatal()
{
    return makeLogLine(4, ChatterLibInitializer::FatalSlot);
}
LogLine logInformationToClog()
{
    return makeLogLine(1, ChatterLibInitializer::InformationToClogSlot);
}
LogLine logDebugUnencrypted()
{
    return makeLogLine(0, ChatterLibInitializer::DebugUnencryptedSlot);
}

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
    const std::unique_ptr<char, FreeDeleter> buffer(
        static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1)));
    if (!buffer)
        return -1;
    const int result =
        std::vsnprintf(buffer.get(), static_cast<std::size_t>(length) + 1, format, args);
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
