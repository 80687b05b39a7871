#pragma once

// What the entries of the annotation test programs share: telling a listing run from a
// test run.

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

}  // namespace AnnotationTestEntry
