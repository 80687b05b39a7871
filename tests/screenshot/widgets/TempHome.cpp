/*
 * Creates the folder, points the environment variables into it, and writes settings through the
 * registry and installation stores. The environment is shared by the whole process, so the object
 * must exist before the tested code looks up its paths. Objects that overlap must go in reverse
 * order of creation, or the wrong values come back.
 */
#include "screenshot/widgets/TempHome.h"

#include "common/utils/TextEncoding.h"
#include "platform/InstallationStore.h"
#include "platform/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

const char16_t kSettingsKey[] = u"Software\\Brindle\\Zovodev";

}  // namespace

TempHome::TempHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tq-overlay-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("TempHome: mkdtemp failed");
    m_path = buffer.data();
    std::filesystem::create_directories(configPath());
    const std::pair<const char*, std::string> variables[] = {
        {"HOME", m_path},
        {"USERPROFILE", m_path},
        {"XDG_CONFIG_HOME", configPath()},
        {tqtest::kMachineRegistryVariable, machinePath()}};
    for (const auto& [name, value] : variables) {
        const char* previous = std::getenv(name);
        // Copied before setenv can invalidate the pointer. An unset variable becomes nullopt,
        // distinct from an empty one, so the destructor knows whether to unset it or restore it.
        m_previous.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
}

TempHome::~TempHome()
{
    for (const auto& [name, value] : m_previous) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // With an error code remove_all does not throw when a file cannot be deleted; an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void TempHome::setSetting(const std::string& name, const std::string& value) const
{
    Registry::Key key;
    if (Registry::createKey(Registry::Hive::CurrentUser, kSettingsKey, Registry::KEY_ALL_ACCESS, key) !=
        Registry::ERROR_SUCCESS)
        throw std::runtime_error("TempHome: cannot create the settings key");
    // Text values are UTF-16 code units without a terminator.
    const std::u16string data = Utf8ToWide(value);
    // The length is in bytes, not characters: "abc" is three code units and is passed as 6.
    if (Registry::setValue(key, Utf8ToWide(name), Registry::REG_SZ, data.data(),
                           static_cast<std::uint32_t>(data.size() * sizeof(char16_t))) != Registry::ERROR_SUCCESS)
        throw std::runtime_error("TempHome: cannot set " + name);
}

void TempHome::setInstallationSetting(const std::string& name, const std::string& value) const
{
    tqtest::writeInstallationValue(machinePath(), name, value);
}
