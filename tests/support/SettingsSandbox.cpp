/*
 * Redirects the registry and home variables of this process to a temporary folder and writes
 * settings there through the program's own registry code. The sandbox holds one ScopedEnv for each
 * variable, so its lifetime decides how long the redirection lasts. The two free functions do the
 * same for a store that a child will use, but redirect only while they write. Writes and removals
 * both go through one function that creates the key when it is missing.
 */
#include "support/SettingsSandbox.h"

#include "common/utils/TextEncoding.h"
#include "platform/registry/Registry.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <filesystem>
#include <stdexcept>

namespace tqtest {

namespace {

const char16_t kSettingsKey[] = u"Software\\Brindle\\Zovodev";

Registry::Hive registryHive(SettingsSandbox::Hive hive)
{
    return hive == SettingsSandbox::Hive::LocalMachine ? Registry::Hive::LocalMachine
                                                       : Registry::Hive::CurrentUser;
}

Registry::Key openSettingsKey(SettingsSandbox::Hive hive)
{
    Registry::Key key;
    if (Registry::createKey(registryHive(hive), kSettingsKey, Registry::KEY_ALL_ACCESS, key) !=
        Registry::ERROR_SUCCESS)
        throw std::runtime_error("SettingsSandbox: cannot create the settings key");
    return key;
}

void setText(SettingsSandbox::Hive hive, const std::string& name, const std::string& text)
{
    Registry::Key key = openSettingsKey(hive);
    // Text values are UTF-16 code units without a terminator.
    const std::u16string data = Utf8ToWide(text);
    // The size is in bytes, not in code units: "abc" is passed as 6.
    if (Registry::setValue(key, Utf8ToWide(name), Registry::REG_SZ, data.data(),
                           static_cast<std::uint32_t>(data.size() * sizeof(char16_t))) !=
        Registry::ERROR_SUCCESS)
        throw std::runtime_error("SettingsSandbox: cannot set " + name);
}

}  // namespace

SettingsSandbox::SettingsSandbox() : SettingsSandbox(Options()) {}

SettingsSandbox::SettingsSandbox(const Options& options)
    : m_dir(std::make_unique<TempDir>("tq-settings"))
{
    // Both folders are made before any variable points at them.
    std::filesystem::create_directories(configHome());
    std::filesystem::create_directories(machineStore());
    for (const auto& [name, value] : environment())
        m_variables.push_back(std::make_unique<ScopedEnv>(name, value));
    // Kept apart from environment() because this variable may have to be removed instead of set,
    // which ScopedEnv does when it gets no value.
    m_variables.push_back(std::make_unique<ScopedEnv>(
        "USERPROFILE",
        options.clearUserProfile ? std::nullopt : std::optional<std::string>(path())));
}

SettingsSandbox::~SettingsSandbox()
{
    // The variables go back first, then the folder goes.
    m_variables.clear();
}

const std::string& SettingsSandbox::path() const
{
    return m_dir->path();
}

Environment SettingsSandbox::environment() const
{
    return {{"HOME", path()},
            {"XDG_CONFIG_HOME", configHome()},
            {"TQ_MACHINE_REGISTRY", machineStore()}};
}

void SettingsSandbox::setValue(const std::string& name, const std::string& text, Hive hive) const
{
    setText(hive, name, text);
}

void SettingsSandbox::removeValue(const std::string& name, Hive hive) const
{
    Registry::Key key = openSettingsKey(hive);
    // The result is not looked at, so a value that is not there is no error.
    Registry::deleteValue(key, Utf8ToWide(name));
}

void writeSettingsStore(const std::string& configHome, const Environment& values)
{
    // Has to live until the last write, since the registry works out its root anew on each call.
    // It also puts the variable back when a write throws.
    const ScopedEnv root("XDG_CONFIG_HOME", configHome);
    // Creates the key even when values is empty, so the store then holds an empty key.
    openSettingsKey(SettingsSandbox::Hive::CurrentUser);
    for (const auto& [name, text] : values)
        setText(SettingsSandbox::Hive::CurrentUser, name, text);
}

void writeMachineSettingsStore(const std::string& machineStore, const Environment& values)
{
    // The machine-wide hive has a root variable of its own, so XDG_CONFIG_HOME stays untouched
    // here.
    const ScopedEnv root("TQ_MACHINE_REGISTRY", machineStore);
    openSettingsKey(SettingsSandbox::Hive::LocalMachine);
    for (const auto& [name, text] : values)
        setText(SettingsSandbox::Hive::LocalMachine, name, text);
}

}  // namespace tqtest
