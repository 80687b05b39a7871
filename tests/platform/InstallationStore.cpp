/*
 * Writes one value into the registry store under a given root by redirecting the process-wide
 * environment variable for the duration of the write, then putting its earlier state back.
 */
#include "platform/InstallationStore.h"

#include "common/utils/TextEncoding.h"
#include "platform/Registry.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace tqtest {

void writeInstallationValue(const std::string& machineRoot, const std::string& name, const std::string& value)
{
    const char* previous = std::getenv(kMachineRegistryVariable);
    // Copied because setenv may invalidate the pointer from getenv; nullopt keeps an unset
    // variable distinct from an empty one.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv(kMachineRegistryVariable, machineRoot.c_str(), 1);
    Registry::Key key;
    Registry::Status status = Registry::createKey(Registry::Hive::LocalMachine, u"Software\\Brindle\\Zovodev",
                                                  Registry::KEY_ALL_ACCESS, key);
    if (status == Registry::ERROR_SUCCESS) {
        // Text values are UTF-16 code units without a terminator.
        const std::u16string data = Utf8ToWide(value);
        // The size is in bytes, so a three-unit text is passed as 6.
        status = Registry::setValue(key, Utf8ToWide(name), Registry::REG_SZ, data.data(),
                                    static_cast<std::uint32_t>(data.size() * sizeof(char16_t)));
    }
    if (saved)
        ::setenv(kMachineRegistryVariable, saved->c_str(), 1);
    else
        ::unsetenv(kMachineRegistryVariable);
    // Thrown only after the variable is restored, so a failed status does not leave later registry
    // calls redirected.
    if (status != Registry::ERROR_SUCCESS)
        throw std::runtime_error("cannot write the installation value " + name + ": error " + std::to_string(status));
}

}  // namespace tqtest
