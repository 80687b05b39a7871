#pragma once

// What the entries of the annotation test programs share: telling a listing run from a
// test run, and a private configuration folder.

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstring>

namespace AnnotationTestEntry {

// Test discovery runs at build time, where no display may exist: listing the cases
// needs no application object.
inline bool onlyListing(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    }
    return false;
}

// Points the configuration and home folders at `config`, so that the settings the tests
// write never reach the user's own. False when `config` could not be made.
inline bool usePrivateConfig(const QTemporaryDir& config)
{
    if (!config.isValid())
        return false;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("HOME", config.path().toLocal8Bit());
    return true;
}

}  // namespace AnnotationTestEntry
