#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

// Helpers shared by the logging library's tests: temporary folders, a prepared settings
// store, child processes and the openssl command as an independent decrypter.
namespace chatter_test {

// The key the tests configure as "log_encryption_key".
inline const std::string kTestLogKey = "Tq-test-key-0016";

using Environment = std::vector<std::pair<std::string, std::string>>;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

// Creates the suite's settings key in a store rooted at `xdgConfigHome` and writes the
// values there. The process's own XDG_CONFIG_HOME is pointed there only for the writes.
void writeSettingsStore(const std::string& xdgConfigHome, const Environment& values);

// Sets an environment variable for the life of the object, then restores the old value.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    bool hadValue = false;
    std::string oldValue;
};

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs a program without a shell: the argument list as given, the environment of this
// process with `overrides` applied, in `workDir` when not empty.
ProcessResult runProcess(const std::vector<std::string>& argv, const Environment& overrides = {},
                         const std::string& workDir = std::string());

// This test executable's own path, for re-running it as a child.
std::string selfExecutable();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
std::string toHex(const std::string& bytes);
std::string fromHex(const std::string& hex);
std::vector<std::string> splitLines(const std::string& text);

// Decrypts one encrypted log line with the openssl command (AES-128-CBC, the key as key
// and IV, Base64 on one line). Fails the calling test when openssl refuses.
std::string opensslDecrypt(const std::string& line, const std::string& key);

// Seconds since 1970 of a "%Y-%m-%d %H:%M:%S" UTC text; -1 when it does not parse.
long long parseUtc(const std::string& text);

// Whether the whole text matches a POSIX extended regular expression; on a match `groups`
// (optional) receives the text of each parenthesised subexpression.
bool matchesWhole(const std::string& text, const std::string& pattern, std::vector<std::string>* groups = nullptr);

// Checks the header of a log line (" [level][UTC time]: ", the time within a second of the
// interval [before, after]) and returns the text after it.
std::string textAfterHeader(const std::string& line, const std::string& level, long long before, long long after);

} // namespace chatter_test
