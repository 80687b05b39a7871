#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A fresh home for one test: HOME, USERPROFILE and XDG_CONFIG_HOME point into a new
// temporary folder (so the settings store and the storage folder are the test's own),
// removed with everything in it when the object goes (the variables are put back).
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return m_path; }
    std::string configPath() const { return m_path + "/config"; }

    // Creates the program's settings key and sets text values in it.
    void setSetting(const std::string& name, const std::string& value) const;

private:
    std::string m_path;
    // The variables as they were, put back when the object goes.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_previous;
};
