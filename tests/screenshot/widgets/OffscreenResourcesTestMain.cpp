// Widget tests that need the widgets' images and style sheets but no X server (the
// selection bar, the dialogs, the region selection): Qt's offscreen platform, the
// resource bundle, and a settings store and home of their own.
#include "screenshot/widgets/WidgetResources.h"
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
    initWidgetResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
