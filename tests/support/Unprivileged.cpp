#include "support/Unprivileged.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <unistd.h>

namespace tqtest {

namespace {

// Set for the child, so that a child still running as root fails instead of starting
// another child.
constexpr char kMarker[] = "TQ_UNPRIVILEGED_CASE";

std::string currentCase()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

bool rerunUnprivilegedIfRoot()
{
    if (::geteuid() != 0)
        return false;
    if (std::getenv(kMarker) != nullptr) {
        ADD_FAILURE() << "the case runs as root although setpriv was to make it uid "
                      << kUnprivilegedId;
        return true;
    }
    // The build tree may lie in a folder that user cannot enter: the child runs a copy.
    const TempDir home("tq-unprivileged");
    namespace fs = std::filesystem;
    const std::string copy = home.file("test-executable");
    fs::copy_file(selfExecutable(), copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    if (::chown(home.path().c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
        ADD_FAILURE() << "cannot give " << home.path() << " to uid " << kUnprivilegedId;
        return true;
    }
    const std::string id = std::to_string(kUnprivilegedId);
    ProcessOptions options;
    options.environment = {{kMarker, "1"}, {"HOME", home.path()}, {"TMPDIR", home.path()}};
    options.workDir = home.path();
    const ProcessResult child =
        runProcess({"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", copy,
                    "--gtest_filter=" + currentCase(), "--gtest_color=no"},
                   options);
    // In the test's own output, so that a log shows that the case ran and as whom.
    std::cout << "[ as uid " << id << " ]\n" << child.out << child.err << std::flush;
    const bool ran = child.out.find("[  PASSED  ] 1 test.") != std::string::npos &&
                     child.out.find("[  SKIPPED ]") == std::string::npos;
    EXPECT_TRUE(child.exitCode == 0 && ran) << "the case failed or did not run as uid " << id
                                            << " (exit code " << child.exitCode << ")";
    return true;
}

}  // namespace tqtest
