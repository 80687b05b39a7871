// The entry of the test programs that need more than GoogleTest's own main. What a program
// sets up before its first case is chosen where it is built: each word of tq_gtest's ENTRY
// (cmake/TqTargets.cmake) defines one TQ_TEST_ENTRY_... here.
//   settings-sandbox     a settings store and home of the process's own (SettingsSandbox),
//                        so that no case can reach the user's own even when run outside ctest
//   no-user-profile      with USERPROFILE left unset, so that code falls back to HOME
//   offscreen            Qt's offscreen platform: pixmaps and widgets, no display shown
//   x-server             a private Xvfb for the application (the cases move the pointer and
//                        read the screen against a plain black desktop)
//   core-application, gui-application, widget-application   the one Qt application
//   widget-resources     the widgets' images and style sheets
//   qt-log               Qt's messages routed into the log as the program routes them
// Listing the cases (test discovery at build time, where no display may exist) starts
// neither a server nor an application.
#include "support/SettingsSandbox.h"
#include "support/XServer.h"

#if defined(TQ_TEST_ENTRY_WIDGET_APPLICATION)
#include <QApplication>
#elif defined(TQ_TEST_ENTRY_GUI_APPLICATION)
#include <QGuiApplication>
#endif
#include <QCoreApplication>
#if defined(TQ_TEST_ENTRY_WIDGET_RESOURCES)
#include "screenshot/widgets/WidgetResources.h"
#endif
#if defined(TQ_TEST_ENTRY_QT_LOG)
#include "screenshot/app/QtMessageHandler.h"
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace {

constexpr const char* kServerScreen = "1024x768x24";

bool onlyListing(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    }
    return false;
}

std::unique_ptr<tqtest::SettingsSandbox> settingsSandbox()
{
#if defined(TQ_TEST_ENTRY_SETTINGS_SANDBOX)
    tqtest::SettingsSandbox::Options options;
#if defined(TQ_TEST_ENTRY_NO_USER_PROFILE)
    options.clearUserProfile = true;
#endif
    return std::make_unique<tqtest::SettingsSandbox>(options);
#else
    return nullptr;
#endif
}

// Throws when the server does not start.
std::unique_ptr<tqtest::XServer> privateServer()
{
#if defined(TQ_TEST_ENTRY_X_SERVER)
    tqtest::XServer::Options options;
    options.screen = kServerScreen;
    options.weaveBackground = false;
    return std::make_unique<tqtest::XServer>(options);
#else
    (void)kServerScreen;
    return nullptr;
#endif
}

std::unique_ptr<QCoreApplication> application(int& argc, char** argv)
{
#if defined(TQ_TEST_ENTRY_WIDGET_APPLICATION)
    auto made = std::make_unique<QApplication>(argc, argv);
#elif defined(TQ_TEST_ENTRY_GUI_APPLICATION)
    auto made = std::make_unique<QGuiApplication>(argc, argv);
#elif defined(TQ_TEST_ENTRY_CORE_APPLICATION)
    auto made = std::make_unique<QCoreApplication>(argc, argv);
#else
    (void)argc;
    (void)argv;
    std::unique_ptr<QCoreApplication> made;
#endif
#if defined(TQ_TEST_ENTRY_WIDGET_RESOURCES)
    initWidgetResources();
#endif
    return made;
}

}  // namespace

int main(int argc, char** argv)
{
#if defined(TQ_TEST_ENTRY_OFFSCREEN)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
    const std::unique_ptr<tqtest::SettingsSandbox> settings = settingsSandbox();
    std::unique_ptr<tqtest::XServer> server;
    std::unique_ptr<QCoreApplication> app;
    if (!onlyListing(argc, argv)) {
        try {
            server = privateServer();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "could not start a private Xvfb: %s\n", error.what());
            return 2;
        }
        app = application(argc, argv);
    }
#if defined(TQ_TEST_ENTRY_QT_LOG)
    qInstallMessageHandler(qtMessageHandler);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The application's connection goes before its server.
    app.reset();
    return result;
}
