// main of the registry and settings tests: a settings store and home of the process's own
// before any test, so that no test can reach the real ~/.config even when run outside ctest.
#include "support/SettingsSandbox.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    tqtest::SettingsSandbox process{tqtest::SettingsSandbox::Options{true}};
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
