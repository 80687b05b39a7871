#include "common/utils/OsUtility.h"

#include "common/chatter_lib/LogLine.h"
#include "common/settings/Settings.h"
#include "common/utils/EventLoopWait.h"
#include "common/utils/ProcessLauncher.h"
#include "common/utils/TextEncoding.h"
#include "platform/process/SystemLog.h"
#include "platform/x11/ClipboardKeeper.h"
#include "platform/x11/DisplayScale.h"
#include "platform/x11/XcbInputIdle.h"
#include "platform/x11/XcbWindowActivation.h"
#include "platform/x11/XcbWindowTree.h"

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
#include <set>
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

// When the process started, in clock ticks since system start (from /proc/<pid>/stat,
// which counts on the boot-time clock); nothing when it has ended or cannot be read.
std::optional<std::uint64_t> startTicks(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return std::nullopt;
    // "pid (name) state ppid ... starttime ...": the name may hold blanks and parentheses
    // itself; the start time is the 22nd field, the 20th after the name.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream rest(line.substr(nameEnd + 1));
    constexpr int kFieldsBeforeStartTime = 19;
    std::string skipped;
    for (int field = 0; field < kFieldsBeforeStartTime; ++field) {
        if (!(rest >> skipped))
            return std::nullopt;
    }
    std::uint64_t ticks = 0;
    if (!(rest >> ticks))
        return std::nullopt;
    return ticks;
}

std::uint64_t ticksSinceBoot()
{
    const long perSecond = sysconf(_SC_CLK_TCK);
    return millisecondsSinceBoot() * static_cast<std::uint64_t>(perSecond > 0 ? perSecond : 100) /
           1000;
}

// The browser's window is one that was not there when the link was handed over and whose
// process started since: the opener itself, a program it started and waits for, or a
// browser it started in the background before exiting (xdg-open, gio and kde-open hand
// over and exit, so the opener's own processes tell nothing).
struct NewWindowSearch {
    std::set<std::uint32_t> before;
    std::uint64_t sinceTicks = 0;
};

NewWindowSearch startNewWindowSearch(const XcbWindowTree& tree)
{
    NewWindowSearch search;
    for (const ClientWindow& window : tree.clientWindows())
        search.before.insert(window.id);
    search.sinceTicks = ticksSinceBoot();
    return search;
}

// The front-most such window, 0 while there is none.
std::uint32_t newWindowOfAStartedProcess(const std::vector<ClientWindow>& windows,
                                         const NewWindowSearch& search)
{
    for (const ClientWindow& window : windows) {
        if (!window.processId || *window.processId == 0 || search.before.count(window.id) != 0)
            continue;
        const std::optional<pid_t> pid = KillablePid(*window.processId);
        const std::optional<std::uint64_t> started = pid ? startTicks(*pid) : std::nullopt;
        if (started && *started >= search.sinceTicks)
            return window.id;
    }
    return 0;
}

// Waits for the browser's window for the whole limit, whether or not the opener is still
// running.
std::uint32_t waitForNewWindow(const XcbWindowTree& tree, const NewWindowSearch& search,
                               const BrowserWindowWait& wait)
{
    std::uint32_t found = 0;
    EventLoopWait::waitUntil(
        [&] {
            found = newWindowOfAStartedProcess(tree.clientWindows(), search);
            return found != 0;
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
    // The windows already there are never the browser's new one.
    const XcbWindowTree tree;
    const NewWindowSearch search =
        tree.isConnected() ? startNewWindowSearch(tree) : NewWindowSearch();
    // One argument, no shell: nothing in the URL is ever read as a command
    // (xdg-open itself refuses a text beginning with "-").
    if (!ProcessLauncher::startDetached({"xdg-open", url}))
        return true;
    std::cout << " OsUtility::OpenLinkInBrowser: ShellExecuteEx succeeds " << std::flush;
    if (!tree.isConnected())
        return true;
    // Any client may ask the window manager for the front, so nothing needs allowing first.
    const std::uint32_t window = waitForNewWindow(tree, search, wait);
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
    // xclip owns the CLIPBOARD selection in the background until another program takes it;
    // the copy returns once its claim has reached the server, so a paste right after gets it.
    const std::string bytes = text.substr(0, text.find('\0'));
    const ClipboardKeeper::HandOver result =
        ClipboardKeeper({"xclip", "-selection", "clipboard", "-in"}).handOver(bytes);
    if (result.startError != 0)
        logWarning() << "Cannot start xclip -" << std::strerror(result.startError);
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
