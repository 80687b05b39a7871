#include "ChatterTestSupport.h"

#include "common/settings/Settings.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <regex.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace chatter_test {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/chatter-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed: " + pattern);
    dir = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value)
    : name(name)
{
    if (const char* old = std::getenv(name.c_str())) {
        hadValue = true;
        oldValue = old;
    }
    setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (hadValue)
        setenv(name.c_str(), oldValue.c_str(), 1);
    else
        unsetenv(name.c_str());
}

void writeSettingsStore(const std::string& xdgConfigHome, const Environment& values)
{
    const ScopedEnv root("XDG_CONFIG_HOME", xdgConfigHome);
    Registry::Key key;
    const Registry::Status status = Registry::createKey(Registry::Hive::CurrentUser, u"Software\\Brindle\\Zovodev",
                                                        Registry::KEY_ALL_ACCESS, key);
    ASSERT_EQ(status, Registry::ERROR_SUCCESS);
    key.close();
    for (const auto& [name, value] : values) {
        Settings().writeValue(name, value);
        ASSERT_EQ(Settings().readValue(name), value) << name;
    }
}

namespace {

std::vector<std::string> mergedEnvironment(const Environment& overrides)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& override : overrides)
            replaced = replaced || override.first == name;
        if (!replaced)
            merged.push_back(text);
    }
    for (const auto& [name, value] : overrides)
        merged.push_back(name + "=" + value);
    return merged;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(&text[0]);
    result.push_back(nullptr);
    return result;
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const Environment& overrides, const std::string& workDir)
{
    const TempDir outputs;
    const std::string outPath = outputs.file("stdout");
    const std::string errPath = outputs.file("stderr");
    SpawnActions spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&spawn.actions, workDir.c_str());

    std::vector<std::string> args = argv;
    std::vector<std::string> env = mergedEnvironment(overrides);
    std::vector<char*> argPointers = pointers(args);
    std::vector<char*> envPointers = pointers(env);
    pid_t pid = 0;
    ProcessResult result;
    if (posix_spawn(&pid, argPointers[0], &spawn.actions, nullptr, argPointers.data(), envPointers.data()) != 0)
        return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

std::string selfExecutable()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0F]);
    }
    return hex;
}

std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string opensslDecrypt(const std::string& line, const std::string& key)
{
    const TempDir work;
    writeFile(work.file("line.b64"), line);
    const ProcessResult result = runProcess({"/usr/bin/openssl", "enc", "-d", "-aes-128-cbc", "-base64", "-A", "-K",
                                             toHex(key), "-iv", toHex(key), "-in", work.file("line.b64"), "-out",
                                             work.file("plain")});
    EXPECT_EQ(result.exitCode, 0) << "openssl refused the line: " << result.err;
    return readFile(work.file("plain"));
}

long long parseUtc(const std::string& text)
{
    std::tm parts{};
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts);
    if (!end || *end != '\0')
        return -1;
    return static_cast<long long>(timegm(&parts));
}

bool matchesWhole(const std::string& text, const std::string& pattern, std::vector<std::string>* groups)
{
    regex_t compiled;
    if (regcomp(&compiled, ("^(" + pattern + ")$").c_str(), REG_EXTENDED) != 0) {
        ADD_FAILURE() << "bad pattern: " << pattern;
        return false;
    }
    std::vector<regmatch_t> matches(compiled.re_nsub + 1);
    const bool matched = regexec(&compiled, text.c_str(), matches.size(), matches.data(), 0) == 0;
    regfree(&compiled);
    if (matched && groups) {
        groups->clear();
        // Group 0 is the whole text, group 1 the wrapping parentheses added above.
        for (std::size_t i = 2; i < matches.size(); ++i) {
            const regmatch_t& m = matches[i];
            groups->push_back(m.rm_so < 0 ? std::string()
                                          : text.substr(static_cast<std::size_t>(m.rm_so),
                                                        static_cast<std::size_t>(m.rm_eo - m.rm_so)));
        }
    }
    return matched;
}

std::string textAfterHeader(const std::string& line, const std::string& level, long long before, long long after)
{
    const std::size_t end = line.find("]: ");
    const std::string prefix = end == std::string::npos ? line : line.substr(0, end + 3);
    std::vector<std::string> groups;
    if (!matchesWhole(prefix, R"( \[([A-Za-z]+)\]\[([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})\]: )",
                      &groups)) {
        ADD_FAILURE() << "no header in: " << line;
        return std::string();
    }
    EXPECT_EQ(groups[0], level) << line;
    const long long stamp = parseUtc(groups[1]);
    EXPECT_GE(stamp, before - 1) << line;
    EXPECT_LE(stamp, after + 1) << line;
    return line.substr(prefix.size());
}

} // namespace chatter_test
