#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A fresh home for one test: HOME, USERPROFILE, XDG_CONFIG_HOME and TQ_MACHINE_REGISTRY
// point into a new temporary folder (so the settings store, the machine-wide store and
// the storage folder are the test's own),
// removed with everything in it when the object goes (the variables are put back).
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return m_path; }
    std::string configPath() const { return m_path + "/config"; }
    std::string machinePath() const { return m_path + "/machine"; }

    // Creates the program's settings key and sets text values in it.
    void setSetting(const std::string& name, const std::string& value) const;
    // Sets a value of the installation (the log key) in the machine-wide store.
    void setInstallationSetting(const std::string& name, const std::string& value) const;

private:
    std::string m_path;
    // The variables as they were, put back when the object goes.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_previous;
};
