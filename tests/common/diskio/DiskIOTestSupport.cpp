/*
 * Runs external programs and plain file writes on behalf of the disk I/O tests and turns their
 * failures into gtest failures. statOutput and python each build an argument vector, hand it to
 * tqtest::runProcess and expect exit code 0. treeDifferences is a python call with the embedded
 * comparison script, and writeTree creates the folders before it goes through writeFile.
 */
#include "DiskIOTestSupport.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace diskio_test {

namespace {

// Walks filecmp.dircmp; dircmp's own file check is shallow, so contents are compared
// with cmpfiles(shallow=False).
constexpr char kTreeCompare[] = R"(
import filecmp, sys
def walk(d, prefix):
    out = []
    out += ['only in actual: ' + prefix + n for n in sorted(d.left_only)]
    out += ['only in expected: ' + prefix + n for n in sorted(d.right_only)]
    out += ['not comparable: ' + prefix + n for n in sorted(d.common_funny + d.funny_files)]
    _, mismatch, errors = filecmp.cmpfiles(d.left, d.right, d.common_files, shallow=False)
    out += ['differs: ' + prefix + n for n in sorted(mismatch + errors)]
    for name in sorted(d.subdirs):
        out += walk(d.subdirs[name], prefix + name + '/')
    return out
print('\n'.join(walk(filecmp.dircmp(sys.argv[1], sys.argv[2]), '')), end='')
)";

}  // namespace

void writeFile(const std::string& path, const std::string& content)
{
    // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(tqtest::writeFile(path, content)) << path;
}

std::string statOutput(const std::string& format, const std::string& path, bool followLinks)
{
    std::vector<std::string> arguments = {"stat"};
    if (followLinks)
        arguments.push_back("-L");
    arguments.insert(arguments.end(), {"-c", format, path});
    const tqtest::ProcessResult result = tqtest::runProcess(arguments);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failure
    // the output is still returned.
    EXPECT_EQ(result.exitCode, 0) << path;
    std::string output = result.out;
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

std::string python(const std::string& script, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"python3", "-c", script};
    // With -c, sys.argv[0] is "-c", so the first of these arguments is sys.argv[1] in the script.
    command.insert(command.end(), arguments.begin(), arguments.end());
    const tqtest::ProcessResult result = tqtest::runProcess(command);
    EXPECT_EQ(result.exitCode, 0) << script;
    return result.out;
}

std::string treeDifferences(const std::string& actual, const std::string& expected)
{
    return python(kTreeCompare, {actual, expected});
}

void writeTree(const std::string& root, const std::vector<TreeFile>& files)
{
    std::filesystem::create_directories(root);
    for (const TreeFile& file : files) {
        // An absolute file.path would replace root in this join, so entries have to be relative.
        const std::filesystem::path path = std::filesystem::path(root) / file.path;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path.string(), file.content);
    }
}

}  // namespace diskio_test
