#pragma once

#include <sys/types.h>

namespace tqtest {

// The user a permission case runs as when the tests run as root: nobody, with no groups.
constexpr uid_t kUnprivilegedId = 65534;

// For a test case about permissions, which root passes whatever the modes say. In a process
// running as root it runs the current case once more in a child: a copy of this executable
// started with --gtest_filter=<the case> under
//   setpriv --reuid=65534 --regid=65534 --clear-groups
// with HOME, TMPDIR and the working folder in a fresh folder that user owns, and reports the
// child's failures (or a skip) as failures of this case; it returns true, and the case then
// returns at once. In any other process it returns false and the case goes on as it is:
//   if (tqtest::rerunUnprivilegedIfRoot())
//       return;
// The case must make its files under TMPDIR (TempDir, SettingsSandbox) and must not need the
// build tree's files beyond the executable.
bool rerunUnprivilegedIfRoot();

}  // namespace tqtest
