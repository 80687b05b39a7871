#pragma once

// Where each hive's store is, computed from the environment on every call: the user's
// under XDG_CONFIG_HOME or the home folder, the machine-wide one in a system folder
// (see Registry.h).

#include "platform/registry/Registry.h"

#include <string>

namespace Registry::StoreRoot {

// The root folder of the hive's store; empty when none can be found.
std::string folder(Hive hive);

// The hive's own folder under its root ("<root>/HKEY_CURRENT_USER"); empty when there
// is no root.
std::string hiveFolder(Hive hive);

}  // namespace Registry::StoreRoot
