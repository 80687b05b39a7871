// Entry of the annotation tests: a QApplication, and a private configuration folder so
// that the settings the tests write never reach the user's own.

#include "AnnotationTestEntry.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

int main(int argc, char** argv)
{
    QTemporaryDir config;
    if (!AnnotationTestEntry::usePrivateConfig(config))
        return 2;

    std::unique_ptr<QApplication> app;
    if (!AnnotationTestEntry::onlyListing(argc, argv))
        app = std::make_unique<QApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
