// main of the registry and settings tests: isolates the environment before any test.
#include "platform/RegistrySandbox.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    tqtest::isolateProcessEnvironment();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
