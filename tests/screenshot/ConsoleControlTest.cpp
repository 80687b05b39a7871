// SIGINT and SIGHUP as console control events: handled on the event loop's thread,
// declined ones left to the system, the previous actions restored afterwards.
#include "platform/process/ConsoleControl.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <vector>

namespace {

class ConsoleControlTest : public ::testing::Test {
protected:
    int m_argc = 1;
    char m_name[8] = "console";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication m_application{m_argc, m_argv};
};

TEST_F(ConsoleControlTest, SignalsReachTheHandlerAsTheirConsoleEvents)
{
    std::vector<ConsoleEvent> seen;
    ConsoleControl control([&](ConsoleEvent event) {
        seen.push_back(event);
        return true;
    });
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    // Nothing runs inside the signal handler: the events arrive through the event loop.
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<ConsoleEvent>{ConsoleEvent::CtrlC, ConsoleEvent::Close}));
}

TEST_F(ConsoleControlTest, OnlyOneMayExistAndThePreviousActionsComeBack)
{
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    {
        ConsoleControl control([](ConsoleEvent) { return true; });
        EXPECT_THROW(ConsoleControl([](ConsoleEvent) { return true; }), std::runtime_error);
        struct sigaction during {};
        ::sigaction(SIGINT, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // A new one may be made once the first has gone.
    EXPECT_NO_THROW(ConsoleControl([](ConsoleEvent) { return true; }));
}

TEST_F(ConsoleControlTest, DeclinedEventGetsTheSystemsDefaultAction)
{
    EXPECT_EXIT(
        {
            ConsoleControl control([](ConsoleEvent) { return false; });
            ::raise(SIGHUP);
            QTest::qWait(5000);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGHUP), "");
}

}  // namespace
