#pragma once

#include "platform/x11/ClientWindow.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// Small operations on the operating system. No state: every function works only
// on its arguments and the system. Texts are UTF-8 unless said otherwise.
namespace platform {
class SystemLog;
}

namespace OsUtility {

// The suite's program folder (setting "Location") joined with relativePath by "/";
// an unset folder gives relativePath alone (relative to the working directory).
std::string GetResourcePath(const std::string& relativePath);

// The scale the primary screen is set up for (1.0 at 96 dpi, 1.5 at 144); 1.0 without a
// display.
double GetDpiScaleX();
double GetDpiScaleY();

// How long OpenLinkInBrowser looks for the started program's window, and how often.
constexpr std::chrono::milliseconds kBrowserWindowLimit{5000};
constexpr std::chrono::milliseconds kBrowserWindowInterval{100};

struct BrowserWindowWait {
    std::chrono::milliseconds limit = kBrowserWindowLimit;
    std::chrono::milliseconds interval = kBrowserWindowInterval;
};

// Opens a URL or path in the user's preferred application (xdg-open), started
// detached, then brings the browser's window to the front: the front-most top-level
// window that was not there before the call and belongs to a process started since (the
// opener, or a browser it started, also one it left running in the background when it
// exited). The window is waited for up to wait.limit, with the calling thread's event
// loop running meanwhile, whether or not the opener is still running; a browser that
// hands the link to its running instance opens no new window, and none is raised. Always
// true; an empty text opens nothing.
bool OpenLinkInBrowser(const std::string& url, const BrowserWindowWait& wait = {});

// The process id to find, and the window found (0 while none).
using ProcessWindowSearch = std::pair<std::uint32_t, std::uint32_t>;

// Callback for a walk over the top-level windows: when the window belongs to the
// searched process, stores the window in the search and answers false to stop the walk;
// otherwise answers true. A window that names no process never matches, nor does 0.
bool FindProcessWindowCallback(const ClientWindow& window, ProcessWindowSearch* search);

// A further member of the library: always 1. Nothing in the suite reads it.
constexpr int kFixedOne = 1;

// Puts the text (up to its first NUL, bytes unconverted) on the clipboard. Always true.
bool CopyToClipboard(const std::string& text);

// True when path names an existing directory (false for a file, a missing path or any failure).
bool DirectoryExists(const std::string& path);

// Converts NUL-terminated text in the locale's charset to UTF-16, terminating NUL included.
std::unique_ptr<char16_t[]> NarrowToWide(const char* text);

// The first other process whose executable is named exactly name or name + ".exe"; 0 when none.
std::uint32_t FindProcessIdByName(const std::string& name);

// Kills the process (SIGKILL). 0 does nothing, and so does an id that is not a
// positive pid_t (kill would take it as a process group or as every process).
void KillProcess(std::uint32_t processId);
// The pid KillProcess would signal for processId, or nothing when it refuses it.
std::optional<pid_t> KillablePid(std::uint32_t processId);

// Seconds since the system started.
std::uint32_t GetUptimeSeconds();

// Seconds since system start at the user's last input; 0 (and a debug line) when unknown.
std::uint32_t GetLastInputTime();

// Writes one entry to the system log under the source name "Brindle Zovodev":
// level 0 information, 1 warning, 2 error, any other level warning.
void ReportEvent(int level, const std::string& message);
// The same into the given system log (its socket).
void ReportEvent(int level, const std::string& message, const platform::SystemLog& log);

// Registers (or empties) the login start of the suite's tray program (Settings).
void SetRunAtStartup(bool enabled);

}  // namespace OsUtility
