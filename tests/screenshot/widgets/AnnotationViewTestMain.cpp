// Entry of the view tests: a private X server (the tests move the pointer and read the
// screen), a QApplication on it, and a private configuration folder.

#include "AnnotationTestEntry.h"
#include "PrivateXServer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

constexpr const char* Screen = "1024x768x24";

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir config;
    if (!AnnotationTestEntry::usePrivateConfig(config))
        return 2;

    PrivateXServer server;
    std::unique_ptr<QApplication> app;
    if (!AnnotationTestEntry::onlyListing(argc, argv)) {
        if (!server.start(Screen)) {
            std::fprintf(stderr, "could not start a private Xvfb\n");
            return 2;
        }
        app = std::make_unique<QApplication>(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
