#include "common/utils/OsUtility.h"

#include "common/chatter_lib/LogLine.h"
#include "common/settings/Settings.h"
#include "common/utils/ProcessLauncher.h"
#include "common/utils/TextEncoding.h"
#include "platform/SystemLog.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <vector>

namespace OsUtility {

namespace {

constexpr double kDpiScale = 1.0;
constexpr char kEventSource[] = "Brindle Zovodev";
constexpr char kExeSuffix[] = ".exe";
// /proc/<pid>/comm keeps at most this many bytes of the name; a name that long may be cut.
constexpr std::size_t kCommNameBytes = 15;
constexpr char kDeletedSuffix[] = " (deleted)";

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::optional<pid_t> pidOfProcEntry(const char* entry)
{
    if (*entry == 0)
        return std::nullopt;
    long value = 0;
    for (const char* c = entry; *c != 0; ++c) {
        if (*c < '0' || *c > '9')
            return std::nullopt;
        value = value * 10 + (*c - '0');
        if (value > std::numeric_limits<pid_t>::max())
            return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name of the process's executable: from the exe link when we may read it,
// else from comm when comm cannot have been cut short. Empty when neither says.
std::string executableName(pid_t pid)
{
    const std::string folder = "/proc/" + std::to_string(pid);
    char target[PATH_MAX];
    const ssize_t length = readlink((folder + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) {
        std::string path(target, static_cast<std::size_t>(length));
        const std::size_t suffixLength = sizeof kDeletedSuffix - 1;
        if (path.size() > suffixLength && path.compare(path.size() - suffixLength, suffixLength, kDeletedSuffix) == 0)
            path.resize(path.size() - suffixLength);
        return baseName(path);
    }
    std::ifstream comm(folder + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.size() >= kCommNameBytes)
        return {};
    return name;
}

int syslogPriority(int level)
{
    switch (level) {
    case 0: return LOG_INFO;
    case 2: return LOG_ERR;
    default: return LOG_WARNING;  // 1 and every unknown level
    }
}

std::uint32_t secondsSinceBoot()
{
    // CLOCK_BOOTTIME counts from system start and, like the Windows tick count, goes on during suspend.
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0 && clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return static_cast<std::uint32_t>(now.tv_sec);
}

}  // namespace

std::string GetResourcePath(const std::string& relativePath)
{
    const std::string folder = Settings().GetProgramLocation();
    if (folder.empty())
        return relativePath;
    if (folder.back() == '/' || (!relativePath.empty() && relativePath.front() == '/'))
        return folder + relativePath;
    return folder + "/" + relativePath;
}

double GetDpiScaleX() { return kDpiScale; }
double GetDpiScaleY() { return kDpiScale; }

bool OpenLinkInBrowser(const std::string& url)
{
    std::cout << " OsUtility::OpenLinkInBrowser: " << url << " opens in browser" << std::endl;
    if (url.empty()) {
        std::cout << " OsUtility::OpenLinkInBrowser path is empty - not openning browser " << std::endl;
        return true;
    }
    // One argument, no shell: nothing in the URL is ever read as a command
    // (xdg-open itself refuses a text beginning with "-").
    if (!ProcessLauncher::startDetached({"xdg-open", url}))
        return true;
    std::cout << " OsUtility::OpenLinkInBrowser: ShellExecuteEx succeeds " << std::flush;
    return true;
}

bool CopyToClipboard(const std::string& text)
{
    // xclip owns the CLIPBOARD selection in the background until another program takes it.
    const std::string bytes = text.substr(0, text.find('\0'));
    ProcessLauncher::runWithInput({"xclip", "-selection", "clipboard", "-in"}, bytes);
    return true;
}

bool DirectoryExists(const std::string& path)
{
    struct stat64 status {};
    return stat64(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::unique_ptr<char16_t[]> NarrowToWide(const char* text)
{
    const std::u16string wide = CodePageToWideChar(text, kCodePageAnsi);
    auto array = std::make_unique<char16_t[]>(wide.size() + 1);
    std::copy(wide.begin(), wide.end(), array.get());
    array[wide.size()] = 0;
    return array;
}

std::uint32_t FindProcessIdByName(const std::string& name)
{
    if (name.empty())
        return 0;
    const pid_t self = getpid();
    const std::string withSuffix = name + kExeSuffix;
    DirHandle proc(opendir("/proc"));
    if (!proc)
        return 0;
    while (const dirent* entry = readdir(proc.get())) {
        const std::optional<pid_t> pid = pidOfProcEntry(entry->d_name);
        if (!pid || *pid == self)
            continue;
        const std::string executable = executableName(*pid);
        if (!executable.empty() && (executable == name || executable == withSuffix))
            return static_cast<std::uint32_t>(*pid);
    }
    return 0;
}

std::optional<pid_t> KillablePid(std::uint32_t processId)
{
    if (processId == 0 || processId > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()))
        return std::nullopt;
    return static_cast<pid_t>(processId);
}

void KillProcess(std::uint32_t processId)
{
    const std::optional<pid_t> pid = KillablePid(processId);
    if (!pid)
        return;
    kill(*pid, SIGKILL);  // failures are ignored, as the caller cannot do more
}

std::uint32_t GetUptimeSeconds() { return secondsSinceBoot(); }

std::uint32_t GetLastInputTime()
{
    // X11 offers the input idle time only through the screen-saver extension, which
    // this build does not use; so the time of the last input is unknown.
    logDebug() << "GetLastInputInfo failed, returning 0";
    return 0;
}

void ReportEvent(int level, const std::string& message)
{
    ReportEvent(level, message, platform::SystemLog());
}

void ReportEvent(int level, const std::string& message, const platform::SystemLog& log)
{
    log.write(LOG_USER | syslogPriority(level), kEventSource, message);
}

}  // namespace OsUtility
