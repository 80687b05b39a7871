#pragma once

// Keeps a failure that happens over and over from flooding the log. Without a hub the
// registration is retried every 50 ms, and each attempt logs the same handful of
// transport warnings; left alone they would fill the ring of recent lines (and with it
// every ring dump and crash report) within seconds.
//
// Within one run of failures (a streak) each distinct text is logged the first time;
// later repeats of it are counted, and at most once per report interval the text is
// logged again with the number of repeats since it was last logged. The streak ends
// with the next success, which is logged with the number of repeats it ended. Texts
// beyond the first kMaxTrackedTexts of a streak are logged as they come.
//
// Safe for use from several threads.

#include <chrono>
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
    // A success ends the streak: the line telling how many repeats went unlogged in it,
    // or the empty text when there were none.
    std::string recover();

private:
    struct Seen {
        Clock::time_point lastLogged;
        std::uint64_t unlogged = 0;
    };

    const std::chrono::milliseconds reportInterval;
    std::mutex lock;
    std::map<std::string, Seen> streak;
    std::uint64_t repeats = 0;  // in the streak, logged or not
};

}  // namespace comms
