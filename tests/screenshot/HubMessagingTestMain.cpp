// The hub messaging object in this process: one Qt core application (queued signals need
// its event loop), Qt's messages routed into the log as the program routes them, and a
// home of its own.
#include "screenshot/app/QtMessageHandler.h"
#include "support/SettingsSandbox.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using tqtest::SettingsSandbox;

int main(int argc, char** argv)
{
    SettingsSandbox home;
    QCoreApplication application(argc, argv);
    qInstallMessageHandler(qtMessageHandler);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
