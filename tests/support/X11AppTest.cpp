/*
 * Brings up a private X server, then a QApplication on it, and takes them down in reverse. A test
 * that must act on the server in between calls startServer and startApplicationOnServer itself.
 */
#include "support/X11AppTest.h"

#include "screenshot/widgets/WindowGeometry.h"
#include "support/ServerSync.h"
#include "support/XInput.h"

namespace tqtest {

using tqtest::XServer;

namespace {

// QApplication keeps references to argc and argv, so both have static storage and outlive it.
int g_argc = 1;
char g_name[] = "x11-test";
char* g_argv[] = {g_name, nullptr};

}  // namespace

void X11AppTest::startServer(const std::string& screen)
{
    m_server = std::make_unique<XServer>(screen);
}

void X11AppTest::startApplicationOnServer()
{
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    m_application = std::make_unique<QApplication>(g_argc, g_argv);
    // Each test reads its own server afresh.
    WindowGeometry::setDesktop(nullptr);
}

void X11AppTest::startApplication(const std::string& screen,
                                  const std::vector<std::vector<std::string>>& setup)
{
    XServer::Options options;
    options.screen = screen;
    options.setup = setup;
    m_server = std::make_unique<XServer>(options);
    startApplicationOnServer();
}

void X11AppTest::TearDown()
{
    // The application and every connection to the server go before the server.
    WindowGeometry::setDesktop(nullptr);
    m_application.reset();
    m_server.reset();
}

void X11AppTest::xdotool(const std::vector<std::string>& args)
{
    // A failed ASSERT returns from this helper only; the calling test runs on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(tqtest::xdotool(args));
    ASSERT_TRUE(syncWithServer()) << "the X server's events did not come back in time";
}

}  // namespace tqtest
