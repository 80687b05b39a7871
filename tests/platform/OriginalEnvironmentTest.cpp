// The environment the programs we start get: the user's values of the variables the
// program changed for its own start-up, read back from env(1) run with the block.
#include "platform/process/OriginalEnvironment.h"

#include "support/FileText.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// What env(1) prints when started with the block.
std::set<std::string> environmentOfAStartedProgram()
{
    // An empty set stands for every failure here, and the caller asserts that the set is not
    // empty.
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child, in this order, before env starts.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    // Built at the moment of the call, after the variables were changed, and kept alive until the
    // spawn has used it.
    const OriginalEnvironment::Block block;
    char program[] = "env";
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    // The error number is the return value, not errno.
    const int error = ::posix_spawnp(&pid, program, &actions, nullptr, argv, block.get());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string text;
    char buffer[4096];
    // Reading ends when no process holds the write end, hence the close above. It comes before
    // waitpid, as env would block on a full pipe while we waited for it.
    for (ssize_t n = 0; error == 0 && (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    if (error == 0)
        ::waitpid(pid, nullptr, 0);
    const std::vector<std::string> lines = tqtest::splitLines(text);
    return std::set<std::string>(lines.begin(), lines.end());
}

}  // namespace

TEST(OriginalEnvironment, StartedProgramsGetTheValuesAsTheyWereBeforeTheStartUpChangedThem)
{
    // As the user started the program.
    const tqtest::ScopedEnv scale("TQ_TEST_SCALE", "1.5");
    const tqtest::ScopedEnv bus("TQ_TEST_BUS", std::nullopt);
    const tqtest::ScopedEnv kept("TQ_TEST_KEPT", "as it was");
    const tqtest::ScopedEnv later("TQ_TEST_LATER", "first");

    // The start-up's changes, each remembered first; a second change keeps the first value.
    OriginalEnvironment::remember("TQ_TEST_SCALE");
    ::unsetenv("TQ_TEST_SCALE");
    // Remembering an unset variable has to record its absence, so that the block leaves it out.
    OriginalEnvironment::remember("TQ_TEST_BUS");
    ::setenv("TQ_TEST_BUS", "disabled:", 1);
    OriginalEnvironment::remember("TQ_TEST_LATER");
    ::setenv("TQ_TEST_LATER", "second", 1);
    // The value is "second" by now; storing it would lose "first".
    OriginalEnvironment::remember("TQ_TEST_LATER");
    ::setenv("TQ_TEST_LATER", "third", 1);
    ASSERT_STREQ(std::getenv("TQ_TEST_BUS"), "disabled:");

    const std::set<std::string> started = environmentOfAStartedProgram();
    // Without this, a program that never started would pass the check that TQ_TEST_BUS is absent.
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.count("TQ_TEST_SCALE=1.5"), 1u);
    EXPECT_EQ(started.count("TQ_TEST_LATER=first"), 1u);
    EXPECT_EQ(started.count("TQ_TEST_KEPT=as it was"), 1u)
        << "a variable not remembered is as it is";
    // Counts entries by name whatever their value, so a "third" passed on beside "first" would
    // make two. The "=" keeps longer names with the same beginning out.
    const auto named = [&](const std::string& name) {
        std::size_t count = 0;
        for (const std::string& entry : started)
            count += entry.rfind(name + "=", 0) == 0 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(named("TQ_TEST_BUS"), 0u) << "the user had none";
    EXPECT_EQ(named("TQ_TEST_LATER"), 1u);
    EXPECT_STREQ(std::getenv("TQ_TEST_BUS"), "disabled:") << "our own environment stays changed";
}
