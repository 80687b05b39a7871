#include "common/utils/OsUtility.h"

#include "common/chatter_lib/LogLine.h"
#include "common/settings/Settings.h"
#include "common/utils/EventLoopWait.h"
#include "common/utils/ProcessLauncher.h"
#include "common/utils/TextEncoding.h"
#include "platform/DisplayScale.h"
#include "platform/SystemLog.h"
#include "platform/XcbInputIdle.h"
#include "platform/XcbWindowActivation.h"
#include "platform/XcbWindowTree.h"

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
#include <map>
#include <sstream>
#include <vector>

namespace OsUtility {

namespace {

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
        if (path.size() > suffixLength &&
            path.compare(path.size() - suffixLength, suffixLength, kDeletedSuffix) == 0)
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

std::uint64_t millisecondsSinceBoot()
{
    // CLOCK_BOOTTIME counts from system start and, like the Windows tick count, goes on during suspend.
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0 && clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

// The parent and the state letter of a process, from /proc/<pid>/stat.
struct ProcStat {
    pid_t parent = 0;
    char state = 0;
};

std::optional<ProcStat> procStat(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return std::nullopt;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses itself.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream rest(line.substr(nameEnd + 1));
    ProcStat stat;
    if (!(rest >> stat.state >> stat.parent))
        return std::nullopt;
    return stat;
}

// The processes each process started, from a walk over every process.
std::map<pid_t, std::vector<pid_t>> childrenByParent()
{
    std::map<pid_t, std::vector<pid_t>> children;
    DirHandle proc(opendir("/proc"));
    if (!proc)
        return children;
    while (const dirent* entry = readdir(proc.get())) {
        const std::optional<pid_t> pid = pidOfProcEntry(entry->d_name);
        if (!pid)
            continue;
        if (const std::optional<ProcStat> stat = procStat(*pid))
            children[stat->parent].push_back(*pid);
    }
    return children;
}

// The processes a process started, from the kernel's list of each of its threads
// (cheap: no walk over every process); nothing when the kernel keeps no such lists.
std::optional<std::vector<pid_t>> childrenOf(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DirHandle folder(opendir(tasks.c_str()));
    if (!folder)
        return std::vector<pid_t>{};  // ended meanwhile
    std::vector<pid_t> children;
    while (const dirent* entry = readdir(folder.get())) {
        if (!pidOfProcEntry(entry->d_name))
            continue;
        std::ifstream list(tasks + "/" + entry->d_name + "/children");
        if (!list.is_open())
            return std::nullopt;
        for (pid_t child = 0; list >> child;)
            children.push_back(child);
    }
    return children;
}

// The process and every process it started that still run, the process first. A
// process that has ended (a zombie included) is no longer one of them.
std::vector<pid_t> runningFamily(pid_t root)
{
    std::optional<std::map<pid_t, std::vector<pid_t>>> walked;
    std::vector<pid_t> family;
    std::vector<pid_t> pending{root};
    for (std::size_t next = 0; next < pending.size(); ++next) {
        const pid_t pid = pending[next];
        const std::optional<ProcStat> stat = procStat(pid);
        if (!stat || stat->state == 'Z' || stat->state == 'X')
            continue;
        family.push_back(pid);
        std::optional<std::vector<pid_t>> started = childrenOf(pid);
        if (!started) {
            if (!walked)
                walked = childrenByParent();
            const auto found = walked->find(pid);
            started = found == walked->end() ? std::vector<pid_t>{} : found->second;
        }
        pending.insert(pending.end(), started->begin(), started->end());
    }
    return family;
}

// The first top-level window of the process, 0 when it has none.
std::uint32_t firstWindowOf(const std::vector<ClientWindow>& windows, pid_t pid)
{
    ProcessWindowSearch search{static_cast<std::uint32_t>(pid), 0};
    for (const ClientWindow& window : windows) {
        if (!FindProcessWindowCallback(window, &search))
            break;
    }
    return search.second;
}

// Waits for a top-level window of the started program or of a program it started.
std::uint32_t waitForWindowOf(pid_t started, const BrowserWindowWait& wait)
{
    const XcbWindowTree tree;
    if (!tree.isConnected())
        return 0;
    std::uint32_t found = 0;
    EventLoopWait::waitUntil(
        [&] {
            const std::vector<pid_t> family = runningFamily(started);
            if (family.empty())
                return true;  // nothing left that could open a window
            const std::vector<ClientWindow> windows = tree.clientWindows();
            for (pid_t member : family) {
                found = firstWindowOf(windows, member);
                if (found != 0)
                    return true;
            }
            return false;
        },
        wait.limit, wait.interval);
    return found;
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

double GetDpiScaleX()
{
    return DisplayScale::factorX();
}
double GetDpiScaleY()
{
    return DisplayScale::factorY();
}

bool OpenLinkInBrowser(const std::string& url, const BrowserWindowWait& wait)
{
    std::cout << " OsUtility::OpenLinkInBrowser: " << url << " opens in browser" << std::endl;
    if (url.empty()) {
        std::cout << " OsUtility::OpenLinkInBrowser path is empty - not openning browser "
                  << std::endl;
        return true;
    }
    // One argument, no shell: nothing in the URL is ever read as a command
    // (xdg-open itself refuses a text beginning with "-").
    const std::optional<pid_t> started = ProcessLauncher::startDetached({"xdg-open", url});
    if (!started)
        return true;
    std::cout << " OsUtility::OpenLinkInBrowser: ShellExecuteEx succeeds " << std::flush;
    // Any client may ask the window manager for the front, so nothing needs allowing first.
    const std::uint32_t window = waitForWindowOf(*started, wait);
    if (window != 0)
        XcbWindowActivation::bringToFront(window);
    return true;
}

bool FindProcessWindowCallback(const ClientWindow& window, ProcessWindowSearch* search)
{
    if (search == nullptr || search->first == 0 || window.processId != search->first)
        return true;
    search->second = window.id;
    return false;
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

std::uint32_t GetUptimeSeconds()
{
    return static_cast<std::uint32_t>(millisecondsSinceBoot() / 1000);
}

std::uint32_t GetLastInputTime()
{
    // The display knows how long ago the last input was; on the uptime's clock that
    // input happened at uptime minus that.
    const std::optional<std::uint32_t> idle = XcbInputIdle::idleMilliseconds();
    const std::uint64_t uptime = millisecondsSinceBoot();
    if (!idle || *idle > uptime) {
        logDebug() << "GetLastInputInfo failed, returning 0";
        return 0;
    }
    return static_cast<std::uint32_t>((uptime - *idle) / 1000);
}

void ReportEvent(int level, const std::string& message)
{
    ReportEvent(level, message, platform::SystemLog());
}

void ReportEvent(int level, const std::string& message, const platform::SystemLog& log)
{
    log.write(LOG_USER | syslogPriority(level), kEventSource, message);
}

void SetRunAtStartup(bool enabled)
{
    Settings().setRunAtStartup(enabled);
}

}  // namespace OsUtility
