/*
 * Asks getent for the passwd entry of this user and cuts the home folder out of its first line.
 */
#include "support/PasswordHome.h"

#include "support/ChildProcess.h"

#include <unistd.h>

#include <sstream>
#include <vector>

namespace tqtest {

namespace {

// name:password:uid:gid:gecos:home:shell
constexpr std::size_t kHomeField = 5;

}  // namespace

std::string passwordDatabaseHomeOfThisUser()
{
    const ProcessResult entry = runProcess({"getent", "passwd", std::to_string(::getuid())});
    if (entry.exitCode != 0)
        return {};
    std::istringstream line(entry.out.substr(0, entry.out.find('\n')));
    std::vector<std::string> fields;
    for (std::string field; std::getline(line, field, ':');)
        fields.push_back(field);
    // A trailing empty shell still leaves enough fields: name:x:1000:1000::/home/u: splits into
    // six, and index 5 is /home/u.
    return fields.size() > kHomeField ? fields[kHomeField] : std::string();
}

}  // namespace tqtest
