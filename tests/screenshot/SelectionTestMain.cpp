// The region selection on Qt's offscreen platform, on desktops described by tables, with a
// home of the test's own.
#include "screenshot/widgets/TempHome.h"
#include "screenshot/widgets/WidgetResources.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TempHome home;
    QApplication application(argc, argv);
    initWidgetResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
