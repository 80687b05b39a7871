// A fresh process for the log-line tests of Settings: the logging library reads
// "system_log_enable" before main, so a test that wants log lines on standard output
// prepares the registry, then runs this program.
//   settings_log_probe <operation> [arguments]
// Standard output: "--- begin", the log lines of the one operation, "--- end".
// Standard error: "RESULT=<value>".
// An operation written "nokey:<operation>" first deletes the settings key (after the
// logging library has read "system_log_enable" from it).
#include "common/settings/Settings.h"
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

std::string run(const std::string& op, int argc, char** argv)
{
    const Settings settings;
    const std::string a = argc > 2 ? argv[2] : "";
    const std::string b = argc > 3 ? argv[3] : "";
    if (op == "readValue")
        return settings.readValue(a);
    if (op == "writeValue") {
        settings.writeValue(a, b);
        return "";
    }
    if (op == "getCheckInTimeInSeconds")
        return std::to_string(settings.getCheckInTimeInSeconds());
    if (op == "getCheckinCutoff")
        return std::to_string(settings.getCheckinCutoff());
    if (op == "getMaximumCachedLogRows")
        return std::to_string(settings.getMaximumCachedLogRows());
    if (op == "getStorageHiddenLocation")
        return Settings::getStorageHiddenLocation();
    if (op == "GetProgramLocation")
        return settings.GetProgramLocation();
    if (op == "getLogEncryptionKey")
        return settings.getLogEncryptionKey();
    if (op == "getSystemLogEnable")
        return settings.getSystemLogEnable() ? "true" : "false";
    if (op == "readUnsigned")
        return std::to_string(settings.readNumber<unsigned int>(a, 77u));
    if (op == "setScreenshotFolderLocation") {
        settings.setScreenshotFolderLocation(a);
        return "";
    }
    return "unknown operation";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string op = argv[1];
    if (op.rfind("nokey:", 0) == 0) {
        op = op.substr(6);
        if (Registry::deleteKey(Registry::Hive::CurrentUser, u"Software\\Brindle\\Zovodev") != 0)
            return 3;
    }
    std::cout << "--- begin" << std::endl;
    const std::string result = run(op, argc, argv);
    std::cout << "--- end" << std::endl;
    std::cerr << "RESULT=" << result << std::endl;
    return 0;
}
