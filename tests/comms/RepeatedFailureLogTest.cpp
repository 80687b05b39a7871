// The filter of repeated transport failures, on a clock the test moves by hand.

#include "comms/RepeatedFailureLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using comms::RepeatedFailureLog;
using namespace std::chrono_literals;

enum class Event { Line, Failure, Delivery };

struct Step {
    std::chrono::seconds at;
    Event event;
    const char* text;  // the failure's line
    const char* expected;  // what is logged for a line, the failures ended by a delivery
};

// Two failures of two lines each, then one of a line that comes back in the next, and
// the repeats of one line over two minutes: the lines are logged once per interval with
// their count, the delivery tells the failures, not the lines.
TEST(RepeatedFailureLog, RepeatsAreCountedAndReportedOncePerIntervalAndFailuresApart)
{
    const std::vector<Step> steps = {
        {0s, Event::Line, "refused\n", "refused\n"},
        {0s, Event::Line, "retrying 2\n", "retrying 2\n"},
        {0s, Event::Failure, nullptr, ""},
        {1s, Event::Line, "refused\n", ""},
        {1s, Event::Line, "retrying 2\n", ""},
        {1s, Event::Failure, nullptr, ""},
        {2s, Event::Line, "refused", "refused"},  // another text: no line break
        {2s, Event::Failure, nullptr, ""},
        {59s, Event::Line, "refused\n", ""},
        {60s, Event::Line, "refused\n", "refused (repeated 3 times)\n"},
        {61s, Event::Line, "refused\n", ""},
        {119s, Event::Line, "refused\n", ""},
        {120s, Event::Line, "refused\n", "refused (repeated 3 times)\n"},
        {121s, Event::Delivery, nullptr, "3"},
        {122s, Event::Delivery, nullptr, "0"},
        // After the delivery a failure counts as new.
        {123s, Event::Line, "refused\n", "refused\n"},
        {123s, Event::Failure, nullptr, ""},
        {124s, Event::Delivery, nullptr, "1"},
    };
    RepeatedFailureLog log(60000ms);
    const RepeatedFailureLog::Clock::time_point start{};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        std::string logged;
        switch (step.event) {
        case Event::Line: logged = log.admit(step.text, start + step.at); break;
        case Event::Failure: log.failed(); break;
        case Event::Delivery: logged = std::to_string(log.recover()); break;
        }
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
