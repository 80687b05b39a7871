#pragma once

// How key paths and value names become the names of folders and files in the store: the
// escaped form of a case-folded name, and the names that are refused (see Registry.h).

#include "platform/registry/Registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace Registry::StoreNames {

inline constexpr char kValueSuffix[] = ".val";

// The escaped form of a name, case-folded first: "a.b" -> "a%002Eb".
std::string escaped(std::u16string_view name);

// The file of a value in its key's folder ("@.val" for the default value), or
// ERROR_INVALID_PARAMETER for a name that cannot be stored.
Status valueFile(std::u16string_view name, std::string& file);

// Splits a key path at its backslashes into escaped folder names, none for the hive
// itself; ERROR_INVALID_PARAMETER for a path that cannot be stored.
Status keyFolders(std::u16string_view subKey, std::vector<std::string>& folders);

}  // namespace Registry::StoreNames
