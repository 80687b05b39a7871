#pragma once

#include "support/ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace tqtest {

class ScopedEnv;
class TempDir;

// A settings store and home of a test's own: HOME and USERPROFILE point at a fresh
// temporary folder, XDG_CONFIG_HOME (the per-user registry store) at its "config"
// folder and TQ_MACHINE_REGISTRY (the machine-wide store) at its "machine" folder.
// Everything is put back, and the folder removed, when the object goes. The registry
// computes its root on every call, so the switch takes effect at once. Values can be set
// in either hive of the suite's key, Software\Brindle\Zovodev.
class SettingsSandbox {
public:
    enum class Hive { CurrentUser, LocalMachine };

    struct Options {
        // Leave USERPROFILE unset, so that code falls back to HOME.
        bool clearUserProfile = false;
    };

    SettingsSandbox();
    explicit SettingsSandbox(const Options& options);
    ~SettingsSandbox();
    SettingsSandbox(const SettingsSandbox&) = delete;
    SettingsSandbox& operator=(const SettingsSandbox&) = delete;

    // The folder itself, also HOME (and USERPROFILE).
    const std::string& path() const;
    const std::string& home() const { return path(); }
    std::string configHome() const { return path() + "/config"; }
    std::string machineStore() const { return path() + "/machine"; }
    // The folder of the per-user registry store.
    std::string storeFolder() const { return configHome() + "/brindle-registry"; }
    // The variables a child needs to see this sandbox (for children started with an
    // environment of their own).
    Environment environment() const;

    // Creates the suite's key in the hive and sets a text value (REG_SZ) in it; throws
    // std::runtime_error when the registry refuses.
    void setValue(const std::string& name, const std::string& text,
                  Hive hive = Hive::CurrentUser) const;
    // Removes a value from the suite's key (nothing when it is not there).
    void removeValue(const std::string& name, Hive hive = Hive::CurrentUser) const;

private:
    std::unique_ptr<TempDir> m_dir;
    std::vector<std::unique_ptr<ScopedEnv>> m_variables;
};

// Creates the suite's key in the per-user store rooted at `configHome` (the
// XDG_CONFIG_HOME of a child process to come) and sets text values in it: (name, text).
// This process's XDG_CONFIG_HOME points there only for the writes. Throws
// std::runtime_error when the registry refuses.
void writeSettingsStore(const std::string& configHome, const Environment& values);
// The same for the machine-wide store rooted at `machineStore` (the TQ_MACHINE_REGISTRY
// of a child to come), where the installation keeps its values such as the log key.
void writeMachineSettingsStore(const std::string& machineStore, const Environment& values);

}  // namespace tqtest
