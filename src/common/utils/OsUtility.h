#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Small operations on the operating system. No state: every function works only
// on its arguments and the system. Texts are UTF-8 unless said otherwise.
namespace platform {
class SystemLog;
}

namespace OsUtility {

// The suite's program folder (setting "Location") joined with relativePath by "/";
// an unset folder gives relativePath alone (relative to the working directory).
std::string GetResourcePath(const std::string& relativePath);

double GetDpiScaleX();
double GetDpiScaleY();

// Opens a URL or path in the user's preferred application (xdg-open), started
// detached. Always true; an empty text opens nothing.
bool OpenLinkInBrowser(const std::string& url);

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

}  // namespace OsUtility
