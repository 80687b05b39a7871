// Entry of the view tests: a private X server (the tests move the pointer and read the
// screen), a QApplication on it, and a private configuration folder.

#include "PrivateXServer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr const char* Screen = "1024x768x24";

bool onlyListing(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir config;
    if (!config.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("HOME", config.path().toLocal8Bit());

    PrivateXServer server;
    std::unique_ptr<QApplication> app;
    if (!onlyListing(argc, argv)) {
        if (!server.start(Screen)) {
            std::fprintf(stderr, "could not start a private Xvfb\n");
            return 2;
        }
        app = std::make_unique<QApplication>(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
