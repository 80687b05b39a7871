// Entry of the annotation tests: a QApplication, and a private settings store so that
// the settings the tests write never reach the user's own.

#include "AnnotationTestEntry.h"
#include "support/SettingsSandbox.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

int main(int argc, char** argv)
{
    tqtest::SettingsSandbox settings;
    std::unique_ptr<QApplication> app;
    if (!AnnotationTestEntry::onlyListing(argc, argv))
        app = std::make_unique<QApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
