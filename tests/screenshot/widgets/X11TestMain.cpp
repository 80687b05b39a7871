// Tests that run against X servers of their own: each test starts its Xvfb and its
// application (see X11AppTest), so each sees the screen layout it sets up.
#include "support/SettingsSandbox.h"

#include <gtest/gtest.h>

using tqtest::SettingsSandbox;

int main(int argc, char** argv)
{
    SettingsSandbox home;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
