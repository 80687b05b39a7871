#pragma once

// Keeps a failure that happens over and over from flooding the log. Without a hub the
// registration is retried every 50 ms, and each attempt logs the same handful of
// transport warnings; left alone they would fill the ring of recent lines (and with it
// every ring dump and crash report) within seconds.
//
// Within one run of failures (a streak) each distinct text is logged the first time;
// later repeats of it are counted, and at most once per report interval the text is
// logged again with the number of repeats since it was last logged. One failure (a send
// that failed, a listener that could not be made) usually logs several texts; the
// failures themselves are counted apart, and the next success ends the streak with
// their number. Texts beyond the first kMaxTrackedTexts of a streak are logged as they
// come.
//
// Safe for use from several threads.

#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace comms {

class RepeatedFailureLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxTrackedTexts = 64;

    explicit RepeatedFailureLog(std::chrono::milliseconds reportInterval);
    RepeatedFailureLog(const RepeatedFailureLog&) = delete;
    RepeatedFailureLog& operator=(const RepeatedFailureLog&) = delete;

    // What to log for this failure now: the text, the text with its repeat count, or
    // the empty text (nothing).
    std::string admit(const std::string& text, Clock::time_point now = Clock::now());
    // The same for a text made from a printf format and its arguments.
    std::string admitFormatted(const char* format, va_list args);
    using Printer = int (*)(const char* format, ...);
    // Prints, with the printer, what admitFormatted lets through.
    void log(Printer print, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // One more failure in the streak, however many texts it logged.
    void failed();
    // A success ends the streak: the number of failures in it (0: there was none).
    std::uint64_t recover();
    // A success: when it ends a streak, prints the line (a format whose one conversion,
    // %llu, takes the number of failures in the streak).
    void logRecovery(Printer print, const char* lineWithCount);

private:
    struct Seen {
        Clock::time_point lastLogged;
        std::uint64_t unlogged = 0;
    };

    const std::chrono::milliseconds reportInterval;
    std::mutex lock;
    std::map<std::string, Seen> streak;
    std::uint64_t failures = 0;  // in the streak
};

}  // namespace comms
