// The filter of repeated transport failures, on a clock the test moves by hand.

#include "comms/RepeatedFailureLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using comms::RepeatedFailureLog;
using namespace std::chrono_literals;

struct Step {
    std::chrono::seconds at;
    const char* text;  // a failure, or null for a delivery
    const char* expected;  // what is logged; "" for nothing
};

TEST(RepeatedFailureLog, RepeatsAreCountedAndReportedOncePerInterval)
{
    const std::vector<Step> steps = {
        {0s, "refused\n", "refused\n"},
        {0s, "retrying 2\n", "retrying 2\n"},
        {1s, "refused\n", ""},
        {1s, "retrying 2\n", ""},
        {2s, "refused", "refused"},  // another text: no line break
        {59s, "refused\n", ""},
        {60s, "refused\n", "refused (repeated 3 times)\n"},
        {61s, "refused\n", ""},
        {119s, "refused\n", ""},
        {120s, "refused\n", "refused (repeated 3 times)\n"},
        {121s, nullptr, "ZadIdirovadovadiVir: Delivered again after 7 repeated failures\n"},
        {122s, nullptr, ""},
        // After the delivery a failure counts as new.
        {123s, "refused\n", "refused\n"},
    };
    RepeatedFailureLog log(60000ms);
    const RepeatedFailureLog::Clock::time_point start{};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        const std::string logged =
            step.text ? log.admit(step.text, start + step.at) : log.recover();
        EXPECT_EQ(logged, step.expected);
    }
}

TEST(RepeatedFailureLog, TextsBeyondTheTrackedOnesAreLoggedEveryTime)
{
    RepeatedFailureLog log(60000ms);
    const RepeatedFailureLog::Clock::time_point now{};
    for (std::size_t i = 0; i < RepeatedFailureLog::kMaxTrackedTexts; ++i)
        log.admit("text " + std::to_string(i), now);
    EXPECT_EQ(log.admit("one more", now), "one more");
    EXPECT_EQ(log.admit("one more", now), "one more");
    EXPECT_EQ(log.admit("text 0", now), "");
}

}  // namespace
