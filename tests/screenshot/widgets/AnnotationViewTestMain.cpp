// Entry of the view tests: a private X server (the tests move the pointer and read the
// screen), a QApplication on it, and a private settings store and home.

#include "AnnotationTestEntry.h"
#include "support/SettingsSandbox.h"
#include "support/XServer.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

constexpr const char* Screen = "1024x768x24";

}  // namespace

int main(int argc, char** argv)
{
    tqtest::SettingsSandbox settings;
    std::unique_ptr<tqtest::XServer> server;
    std::unique_ptr<QApplication> app;
    if (!AnnotationTestEntry::onlyListing(argc, argv)) {
        tqtest::XServer::Options options;
        options.screen = Screen;
        // The views are read against a plain black desktop.
        options.weaveBackground = false;
        try {
            server = std::make_unique<tqtest::XServer>(options);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "could not start a private Xvfb: %s\n", error.what());
            return 2;
        }
        app = std::make_unique<QApplication>(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The application's connection goes before its server.
    app.reset();
    return result;
}
