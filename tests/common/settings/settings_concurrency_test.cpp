// Settings from several threads at once: no state, no lock, the registry decides.
#include "common/settings/Settings.h"
#include "platform/registry/Registry.h"
#include "support/ChildProcess.h"
#include "support/SettingsSandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Registry;

namespace {

// Runs several threads against the store of one sandbox and checks the outcome after they are
// joined. In one test six threads ask for the same computed folder 20 times each and count wrong
// answers in an atomic; in the other, four threads write 40 names of their own and keep rewriting
// one shared name. The registry key is created before a thread starts, because Settings does not
// create a missing key.
TEST(SettingsConcurrencyTest, ThreadsComputingTheHiddenFolderAllStoreTheSameText)
{
    tqtest::SettingsSandbox sandbox{tqtest::SettingsSandbox::Options{true}};
    Key key;
    ASSERT_EQ(createKey(Hive::CurrentUser, u"Software\\Brindle\\Zovodev", KEY_ALL_ACCESS, key),
              ERROR_SUCCESS);
    const std::string expected = sandbox.home() + "/.brindle";
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                // The first calls may find nothing stored and store the folder at the same moment;
                // they all compute the same text, so it does not matter which write comes last.
                if (Settings::getStorageHiddenLocation() != expected)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Settings().readValue("storage_hidden_location"), expected);
}

TEST(SettingsConcurrencyTest, ThreadsWritingTheirOwnValuesLoseNone)
{
    tqtest::SettingsSandbox sandbox{tqtest::SettingsSandbox::Options{true}};
    Key key;
    ASSERT_EQ(createKey(Hive::CurrentUser, u"Software\\Brindle\\Zovodev", KEY_ALL_ACCESS, key),
              ERROR_SUCCESS);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            // One Settings object per thread leaves the store as the only thing the threads share.
            const Settings settings;
            for (int i = 0; i < 40; ++i) {
                const std::string name = "value_" + std::to_string(t) + "_" + std::to_string(i);
                settings.writeValue(name, name);
                settings.readValue("value_0_0");  // readers of a value being rewritten
                settings.writeValue("value_0_0", "value_0_0");
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const Settings settings;
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 40; ++i) {
            const std::string name = "value_" + std::to_string(t) + "_" + std::to_string(i);
            EXPECT_EQ(settings.readValue(name), name);
        }
    }
}

}  // namespace
