#include "comms/RepeatedFailureLog.h"

#include <cstdio>
#include <vector>

namespace comms {

namespace {

// The text with a suffix before its line break, if it has one.
std::string withSuffix(const std::string& text, const std::string& suffix)
{
    if (!text.empty() && text.back() == '\n')
        return text.substr(0, text.size() - 1) + suffix + "\n";
    return text + suffix;
}

}  // namespace

RepeatedFailureLog::RepeatedFailureLog(std::chrono::milliseconds reportInterval)
    : reportInterval(reportInterval)
{
}

std::string RepeatedFailureLog::admit(const std::string& text, Clock::time_point now)
{
    std::lock_guard<std::mutex> guard(lock);
    const auto found = streak.find(text);
    if (found == streak.end()) {
        if (streak.size() < kMaxTrackedTexts)
            streak.emplace(text, Seen{now, 0});
        return text;
    }
    Seen& seen = found->second;
    ++seen.unlogged;
    if (now - seen.lastLogged < reportInterval)
        return {};
    const std::uint64_t count = seen.unlogged;
    seen.unlogged = 0;
    seen.lastLogged = now;
    return withSuffix(text, " (repeated " + std::to_string(count) + " times)");
}

void RepeatedFailureLog::failed()
{
    std::lock_guard<std::mutex> guard(lock);
    ++failures;
}

std::uint64_t RepeatedFailureLog::recover()
{
    std::lock_guard<std::mutex> guard(lock);
    const std::uint64_t ended = failures;
    streak.clear();
    failures = 0;
    return ended;
}

std::string RepeatedFailureLog::admitFormatted(const char* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    return admit(text);
}

void RepeatedFailureLog::log(Printer print, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string line = admitFormatted(format, args);
    va_end(args);
    if (!line.empty())
        print("%s", line.c_str());
}

void RepeatedFailureLog::logRecovery(Printer print, const char* lineWithCount)
{
    const std::uint64_t failed = recover();
    if (failed > 0)
        print(lineWithCount, static_cast<unsigned long long>(failed));
}

}  // namespace comms
