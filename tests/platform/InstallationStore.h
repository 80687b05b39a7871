#pragma once

// Test support: the machine-wide store (HKEY_LOCAL_MACHINE of the registry stand-in),
// where the installation keeps its values such as "log_encryption_key". Tests point it
// at a folder of their own with TQ_MACHINE_REGISTRY.

#include <string>

namespace tqtest {

inline constexpr char kMachineRegistryVariable[] = "TQ_MACHINE_REGISTRY";

// Writes a text value under HKEY_LOCAL_MACHINE\Software\Brindle\Zovodev of the store
// rooted at machineRoot, creating the key; throws std::runtime_error on failure.
void writeInstallationValue(const std::string& machineRoot, const std::string& name, const std::string& value);

}  // namespace tqtest
