#pragma once

#include "support/XServer.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tqtest {

// A test with an Xvfb of its own and a Qt application on it (the xcb platform). The
// layout commands (xrandr, xprop, ...) run between the server's start and the
// application's, so Qt sees the screens as set up.
class X11AppTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Starts the server with the screen "WxHxD", runs each command (failing the test when
    // one fails) and then builds the application.
    void startApplication(const std::string& screen,
                          const std::vector<std::vector<std::string>>& setup = {});
    void startServer(const std::string& screen);
    void startApplicationOnServer();

    // Runs xdotool with the arguments and waits until the application has handled every
    // event the server sent it meanwhile (syncWithServer, ServerSync.h). What comes of them
    // later (the application's timers, the server's answers to what the application asked
    // of it while handling them) is for the test to wait for, on its own condition.
    void xdotool(const std::vector<std::string>& args);

    std::unique_ptr<tqtest::XServer> m_server;
    std::unique_ptr<QApplication> m_application;
};

// Two monitors on one wide screen: A 1920x1080 at (0, 0), B 1280x1024 at (1920, 0).
inline std::vector<std::vector<std::string>> twoMonitorSetup(bool secondIsPrimary)
{
    return tqtest::XServer::twoMonitorSetup(secondIsPrimary);
}

}  // namespace tqtest
