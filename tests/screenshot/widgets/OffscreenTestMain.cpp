// Widget tests that need no real X server: one application on Qt's offscreen platform,
// and a home of their own.
#include "support/SettingsSandbox.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

using tqtest::SettingsSandbox;

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    SettingsSandbox home;
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
