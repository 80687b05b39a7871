#pragma once

// Small helpers of the disk I/O tests: files written and read back without the library
// under test, `stat -c` and Python run as independent references.

#include "support/FileText.h"

#include <string>
#include <vector>

namespace diskio_test {

// The test fails when the file cannot be written.
void writeFile(const std::string& path, const std::string& content);
using tqtest::readFile;

// `stat -c <format> <path>` (with -L: links followed) without its line feed.
std::string statOutput(const std::string& format, const std::string& path, bool followLinks = true);

// Runs a Python 3 script with arguments and returns its standard output; the test
// fails when the script does not exit with 0.
std::string python(const std::string& script, const std::vector<std::string>& arguments = {});

// The differences between two trees by Python's filecmp (names on one side only,
// files whose contents differ), one per line; empty when the trees are equal.
std::string treeDifferences(const std::string& actual, const std::string& expected);

// Writes a tree of files: each entry is "relative/path" and its content.
struct TreeFile {
    std::string path;
    std::string content;
};
void writeTree(const std::string& root, const std::vector<TreeFile>& files);

}  // namespace diskio_test
