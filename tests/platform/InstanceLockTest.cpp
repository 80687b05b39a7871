// The lock of one run per user and display: a second lock of the same display is held
// elsewhere until the first goes, however its process ends (a child killed with SIGKILL
// leaves its file but no lock); names of one display share a lock, other displays do
// not; a runtime folder that others can write to is passed over for a private one; the
// descriptor does not survive an exec.
#include "platform/process/InstanceLock.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

using namespace tqtest;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const char kProgram[] = "tq_lock_test";

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override { ::chmod(m_runtime.path().c_str(), 0700); }

    TempDir m_runtime;
    ScopedEnv m_variable{"XDG_RUNTIME_DIR", m_runtime.path()};
};

TEST_F(InstanceLockTest, ASecondLockOfTheDisplayIsHeldElsewhereUntilTheFirstGoes)
{
    auto first = std::make_unique<InstanceLock>(kProgram, ":7");
    ASSERT_EQ(first->state(), InstanceLock::State::Held) << first->problem();
    EXPECT_EQ(fs::path(first->path()).parent_path(), fs::path(m_runtime.path()));
    EXPECT_EQ(first->display(), ":7");
    {
        const InstanceLock second(kProgram, ":7");
        EXPECT_EQ(second.state(), InstanceLock::State::HeldElsewhere);
        EXPECT_EQ(second.path(), first->path());
    }
    first->release();
    const InstanceLock third(kProgram, ":7");
    EXPECT_EQ(third.state(), InstanceLock::State::Held);
}

TEST_F(InstanceLockTest, NamesOfOneDisplayShareTheLockAndOtherDisplaysDoNot)
{
    const InstanceLock held(kProgram, ":7");
    ASSERT_EQ(held.state(), InstanceLock::State::Held);
    for (const char* same : {":7.0", ":7.1", "unix:7"}) {
        const InstanceLock lock(kProgram, same);
        EXPECT_EQ(lock.state(), InstanceLock::State::HeldElsewhere) << same;
    }
    for (const char* other : {":8", "otherhost:7"}) {
        const InstanceLock lock(kProgram, other);
        EXPECT_EQ(lock.state(), InstanceLock::State::Held) << other;
        EXPECT_NE(lock.path(), held.path()) << other;
    }
    const ScopedEnv display("DISPLAY", ":7");
    EXPECT_EQ(InstanceLock(kProgram, "").state(), InstanceLock::State::HeldElsewhere);
}

TEST_F(InstanceLockTest, AKilledHolderLeavesItsFileButNoLock)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const InstanceLock lock(kProgram, ":7");
        const char state = lock.state() == InstanceLock::State::Held ? 'y' : 'n';
        if (::write(ready[1], &state, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(state, 'y');
    EXPECT_EQ(InstanceLock(kProgram, ":7").state(), InstanceLock::State::HeldElsewhere);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    const InstanceLock after(kProgram, ":7");
    EXPECT_TRUE(fs::exists(after.path()));
    EXPECT_EQ(after.state(), InstanceLock::State::Held);
}

TEST_F(InstanceLockTest, ARuntimeFolderOthersCanWriteToIsPassedOver)
{
    ASSERT_EQ(::chmod(m_runtime.path().c_str(), 0777), 0);
    const InstanceLock lock(kProgram, ":7");
    ASSERT_EQ(lock.state(), InstanceLock::State::Held) << lock.problem();
    const fs::path folder = fs::path(lock.path()).parent_path();
    EXPECT_EQ(folder,
              fs::path("/tmp") / (std::string(kProgram) + "-" + std::to_string(::getuid())));
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, ::getuid());
    fs::remove_all(folder);
}

TEST_F(InstanceLockTest, NoProgramStartedFromHereKeepsTheLock)
{
    const InstanceLock lock(kProgram, ":7");
    ASSERT_EQ(lock.state(), InstanceLock::State::Held);
    const std::string file = fs::canonical(lock.path()).string();
    // A shell started from here lists its open descriptors' targets.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c",
                ("ls -l /proc/self/fd | grep -q -F -- '" + file + "' && exit 3; exit 0").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock file was inherited";
}

}  // namespace
