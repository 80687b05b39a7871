#pragma once

#include <string>

namespace tqtest {

// The home folder that the password database gives the user this process runs as, as
// `getent passwd <uid>` reads it (not through the program's own lookup); empty when it
// has no entry.
std::string passwordDatabaseHomeOfThisUser();

}  // namespace tqtest
