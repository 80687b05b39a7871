// The application object: Qt's messages routed into the log, theme changes logged, and the
// ring dump on the window message as the native event filter sees it.
#include "common/chatter_lib/ChatterLibInitializer.h"
#include "common/chatter_lib/CircularBuffer.h"
#include "screenshot/app/QtMessageHandler.h"
#include "screenshot/app/ReelApplication.h"
#include "screenshot/widgets/EventLoop.h"
#include "screenshot/widgets/QtPrinters.h"
#include "support/SettingsSandbox.h"
#include "support/XServer.h"

#include <QFile>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using tqtest::SettingsSandbox;
using tqtest::XServer;

namespace {

// The newest line of the logging library's ring.
std::string newestRingLine()
{
    // The global initializer must exist, which the fixture checks in SetUp(). The line is only the
    // expected one if nothing else was logged since the call under test.
    const auto ring = ChatterLib::ChatterLibInitializer::global()->GetCircularBuffer();
    return ring->back();
}

struct LevelCase {
    const char* name;
    QtMsgType type;
    const char* level;
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.name;
}

class QtMessages : public ::testing::TestWithParam<LevelCase> {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so the bodies may use the
        // global object without a check of their own.
        ASSERT_NE(ChatterLib::ChatterLibInitializer::global(), nullptr);
        // The tests compare the ring's lines as plain text. The setting is made on the global
        // object, so it outlasts the single test.
        ChatterLib::ChatterLibInitializer::global()->SetEncryptMode(ChatterLib::EncryptNone);
    }
};

TEST_P(QtMessages, BecomeLogLinesOfTheirLevelWithTwoBlanksAfterTheText)
{
    const LevelCase& c = GetParam();
    const QString text = QStringLiteral("probe of %1").arg(c.name);
    // Called directly and not through qDebug() and its relatives, so neither the installed handler
    // nor Qt's category filters have a part in the result.
    qtMessageHandler(c.type, QMessageLogContext(), text);
    const std::string line = newestRingLine();
    // rfind() from position 0 can match only at the start of the line. For the debug case the line
    // has to begin with " [D][".
    EXPECT_EQ(line.rfind(std::string(" [") + c.level + "][", 0), 0u) << line;
    EXPECT_NE(line.find("]: " + text.toStdString() + "  "), std::string::npos) << line;
}

// The fatal level is absent because it ends the process; the death test below covers it.
INSTANTIATE_TEST_SUITE_P(Levels, QtMessages,
                         ::testing::Values(LevelCase{"debug", QtDebugMsg, "D"},
                                           LevelCase{"info", QtInfoMsg, "Information"},
                                           LevelCase{"warning", QtWarningMsg, "Warning"},
                                           LevelCase{"critical", QtCriticalMsg, "Critical"}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                             return std::string(info.param.name);
                         });

// EXPECT_DEATH runs the call in a child process, so the test program survives. googletest runs
// suites whose names end in DeathTest ahead of the others, before those can leave threads behind.
TEST(QtMessagesDeathTest, FatalMessageEndsTheProcess)
{
    EXPECT_DEATH(qtMessageHandler(QtFatalMsg, QMessageLogContext(), QStringLiteral("fatal probe")),
                 "");
}

// The messages the application itself writes through Qt, collected.
QStringList g_messages;

// Qt takes a plain function pointer as its handler, which cannot carry state; that is why the
// messages are collected in a global.
void collectMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

class ReelApplicationX11 : public ::testing::Test {
protected:
    // The server comes first because the xcb platform connects when the application is
    // constructed. The collector goes in last, so it replaces whatever handler is installed by
    // then and sees no start-up messages.
    void SetUp() override
    {
        m_server = std::make_unique<XServer>("320x240x24");
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        m_application = std::make_unique<ReelApplication>(m_argc, m_argv);
        g_messages.clear();
        m_previousHandler = qInstallMessageHandler(collectMessage);
    }

    // Undoes SetUp() backwards: the application closes its connection while the server is still
    // there.
    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        m_application.reset();
        m_server.reset();
    }

    // A ClientMessage as the X server hands it to the filter.
    bool filter(std::uint8_t format, std::uint32_t first)
    {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        // The high bit marks an event sent by a client, as such messages arrive in practice; the
        // filter has to look past it to the type.
        event.response_type = XCB_CLIENT_MESSAGE | 0x80;
        event.format = format;
        // Filled in the same way for each format, so in the format 8 case the format alone sets
        // the event apart from a real request.
        event.data.data32[0] = first;
        return m_application->nativeEventFilter("xcb_generic_event_t", &event, nullptr);
    }

    // Qt keeps references to argc and argv, so they are members that outlive the application and
    // not locals of SetUp().
    int m_argc = 1;
    // 11 letters and the terminating null; an array, because argv must point to writable
    // characters.
    char m_name[12] = "application";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<XServer> m_server;
    std::unique_ptr<ReelApplication> m_application;
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(ReelApplicationX11, ThemeChangeOfAWindowIsLogged)
{
    QWindow window;
    window.create();
    QEvent change(QEvent::ThemeChange);
    // sendEvent() delivers before it returns, so the message can be checked on the next line
    // without an event loop.
    QCoreApplication::sendEvent(&window, &change);
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_TRUE(g_messages[0].contains("WM_THEMECHANGED:  794 0x")) << g_messages[0].toStdString();
}

TEST_F(ReelApplicationX11, OnlyTheDumpMessageAppendsTheRingAndNothingIsConsumed)
{
    SettingsSandbox home;
    const std::string storage = home.path() + "/not/yet/there";
    home.setValue("storage_hidden_location", storage);
    const QString path =
        QString::fromStdString(storage) + "/dialogsEngine_circularbuffer_debug_log.txt";
    EXPECT_EQ(ReelApplication::dumpFilePath(), path);

    // Another number, or another format, is not the dump request.
    EXPECT_FALSE(filter(32, 0x84E9));
    EXPECT_FALSE(filter(8, 0x84E8));
    // Checked before the real request, so the file found later can only come from that one.
    EXPECT_FALSE(QFile::exists(path));

    // The file is read right after the call, so the dump has to be written and flushed before the
    // filter returns.
    EXPECT_FALSE(filter(32, 0x84E8));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    const auto ring = ChatterLib::ChatterLibInitializer::global()->GetCircularBuffer();
    // Header, date, separator, one line per slot of the ring, and the final line end.
    EXPECT_EQ(lines.size(), static_cast<qsizetype>(3 + ring->capacity() + 1));
    EXPECT_EQ(lines[0],
              QByteArray(31, '-') + "START TQ DIALOG CIRCULAR BUFFER LOG" + QByteArray(35, '-'));
    EXPECT_TRUE(lines[1].startsWith("Log Date and Time: "));
    EXPECT_EQ(lines[2], QByteArray(88, '-'));
    EXPECT_TRUE(lines[3].startsWith("[Screenshot]: "));
}

TEST_F(ReelApplicationX11, LoopEndingActionsWaitForTheEventLoop)
{
    // Asked for while start-up still processes pending events: quit() there would be lost.
    int ran = 0;
    int loopLevel = -1;
    runInEventLoop([&] {
        ++ran;
        loopLevel = QThread::currentThread()->loopLevel();
        QCoreApplication::quit();
    });
    // Two rounds, so that an action which was merely posted, or posted again by the first round,
    // would show itself here.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
    // If the quit were lost, exec() would return 7 after ten seconds, and the test would fail
    // instead of hanging.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(ran, 1);
    // Level 1 means inside exec() itself; during the processEvents() calls above, the level is
    // still 0.
    EXPECT_EQ(loopLevel, 1);

    // Inside the loop it runs at once.
    int direct = 0;
    QTimer::singleShot(0, [&] {
        runInEventLoop([&] { ++direct; });
        // Checked before control returns to the loop, so an action that was only queued would
        // still count 0.
        EXPECT_EQ(direct, 1);
        QCoreApplication::exit(0);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

}  // namespace
