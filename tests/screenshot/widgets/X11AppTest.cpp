/*
 * Gives each test its own X server and a QApplication connected to it. The server comes first,
 * then any setup commands, then the application, which therefore sees the finished screen layout.
 * Teardown runs the other way round, and the desktop held by WindowGeometry is reset at both ends.
 */
#include "screenshot/widgets/X11AppTest.h"

#include "screenshot/widgets/TestProcess.h"
#include "screenshot/widgets/WindowGeometry.h"

#include <QTest>

namespace {

// QApplication keeps references to argc and argv, so they must outlive it.
int g_argc = 1;
char g_name[] = "x11-test";
char* g_argv[] = {g_name, nullptr};

}  // namespace

void X11AppTest::startServer(const std::string& screen)
{
    m_server = std::make_unique<XvfbServer>(screen);
}

void X11AppTest::startApplicationOnServer()
{
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    m_application = std::make_unique<QApplication>(g_argc, g_argv);
    // Each test reads its own server afresh.
    WindowGeometry::setDesktop(nullptr);
}

void X11AppTest::startApplication(const std::string& screen, const std::vector<std::vector<std::string>>& setup)
{
    startServer(screen);
    for (const auto& command : setup)
        ASSERT_EQ(runTool(command).exitCode, 0) << command.front() << " failed";
    startApplicationOnServer();
}

void X11AppTest::TearDown()
{
    // The application and every connection to the server go before the server.
    WindowGeometry::setDesktop(nullptr);
    m_application.reset();
    m_server.reset();
}

void X11AppTest::xdotool(const std::vector<std::string>& args, int settleMs)
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    ASSERT_EQ(runTool(command).exitCode, 0);
    // Runs the event loop meanwhile, so the application can handle the input just sent.
    QTest::qWait(settleMs);
}

// Sizes are pixels/millimetres, then the offset. A leading "*" makes a monitor primary. "none"
// ties B to no output, as A already has "screen".
std::vector<std::vector<std::string>> twoMonitorSetup(bool secondIsPrimary)
{
    return {
        {"xrandr", "--setmonitor", "A", "1920/508x1080/286+0+0", "screen"},
        {"xrandr", "--setmonitor", secondIsPrimary ? "*B" : "B", "1280/339x1024/271+1920+0", "none"},
    };
}
