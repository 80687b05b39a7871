#include "common/utils/OsUtility.h"
#include "platform/SystemLog.h"

#include "common/settings/Settings.h"
#include "common/utils/TextEncoding.h"
#include "platform/Registry.h"

#include "ChildProcess.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(20);
constexpr auto kPollLimit = std::chrono::seconds(10);

// Sets an environment variable for the scope and restores the old state after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

template <typename Condition>
bool waitFor(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + kPollLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A child process the test starts itself (posix_spawn), killed and reaped at the end.
class Child {
public:
    explicit Child(const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid = -1;
    }
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits for the end and returns the wait status.
    int reap()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }

    pid_t pid = -1;
};

// A temporary folder as the user's config and home, with the suite's settings key.
class OsUtilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("tq-osutility-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "config");
        config.emplace("XDG_CONFIG_HOME", (folder / "config").string());
        home.emplace("HOME", folder.string());
        Registry::Key key;
        ASSERT_EQ(Registry::createKey(Registry::Hive::CurrentUser, u"Software\\Brindle\\Zovodev",
                                      Registry::KEY_ALL_ACCESS, key),
                  Registry::ERROR_SUCCESS);
    }
    void TearDown() override
    {
        home.reset();
        config.reset();
        fs::remove_all(folder);
    }

    fs::path folder;
    std::optional<ScopedEnv> config;
    std::optional<ScopedEnv> home;
};

}  // namespace

TEST_F(OsUtilityTest, ResourcePathJoinsProgramFolderAndRelativePath)
{
    const struct {
        const char* name;
        std::string location;  // empty: setting not written
        std::string relative;
        std::string expected;
    } cases[] = {
        {"folder not set", "", "styles/screenshot_toolbar.css", "styles/screenshot_toolbar.css"},
        {"plain folder", "/opt/suite", "styles/screenshot_toolbar.css", "/opt/suite/styles/screenshot_toolbar.css"},
        {"folder ending in a slash", "/opt/suite/", "styles/a.css", "/opt/suite/styles/a.css"},
        {"relative part beginning with a slash", "/opt/suite", "/styles/a.css", "/opt/suite/styles/a.css"},
        {"relative part keeps its own separators", "/opt/suite", "styles\\a.css", "/opt/suite/styles\\a.css"},
        {"non-ASCII folder", "/opt/S\xC3\xB8ren/\xE3\x82\xB9\xE3\x82\xA4\xE3\x83\xBC\xE3\x83\x88", "x.css",
         "/opt/S\xC3\xB8ren/\xE3\x82\xB9\xE3\x82\xA4\xE3\x83\xBC\xE3\x83\x88/x.css"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.location.empty())
            Settings().writeValue("Location", c.location);
        EXPECT_EQ(OsUtility::GetResourcePath(c.relative), c.expected);
    }
}

TEST(OsUtility, DpiScalesAreOne)
{
    EXPECT_EQ(OsUtility::GetDpiScaleX(), 1.0);
    EXPECT_EQ(OsUtility::GetDpiScaleY(), 1.0);
}

TEST_F(OsUtilityTest, DirectoryExistsOnlyForDirectories)
{
    fs::create_directories(folder / "dir");
    writeFile(folder / "file", "x");
    fs::create_directory_symlink(folder / "dir", folder / "link-to-dir");
    fs::create_directory(folder / "d\xC3\xAF" "r");
    EXPECT_TRUE(OsUtility::DirectoryExists((folder / "dir").string()));
    EXPECT_TRUE(OsUtility::DirectoryExists((folder / "link-to-dir").string()));
    EXPECT_TRUE(OsUtility::DirectoryExists((folder / "d\xC3\xAF" "r").string()));
    EXPECT_FALSE(OsUtility::DirectoryExists((folder / "file").string()));
    EXPECT_FALSE(OsUtility::DirectoryExists((folder / "missing").string()));
    EXPECT_FALSE(OsUtility::DirectoryExists(""));
}

TEST(OsUtility, NarrowToWideUsesTheLocaleCharsetAndKeepsTheTerminator)
{
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    const std::unique_ptr<char16_t[]> wide = OsUtility::NarrowToWide("Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(std::u16string(wide.get()), u"Gr\u00FC\u00DFe");
    EXPECT_EQ(wide[5], 0);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(std::u16string(OsUtility::NarrowToWide("a\xE9").get()), u"a\uFFFD");
    EXPECT_EQ(OsUtility::NarrowToWide("")[0], 0);
}

TEST_F(OsUtilityTest, FindProcessIdByNameMatchesNameOrNameDotExeExactly)
{
    // A copy of sleep under a name of our own, so no other process can have it.
    const std::string base = "tqapp" + std::to_string(getpid());
    const fs::path image = folder / (base + ".exe");
    fs::copy_file("/bin/sleep", image);
    fs::permissions(image, fs::perms::owner_all);
    Child child({image.string(), "30"});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(waitFor([&] { return OsUtility::FindProcessIdByName(base) != 0; }));
    EXPECT_EQ(OsUtility::FindProcessIdByName(base), static_cast<std::uint32_t>(child.pid));
    EXPECT_EQ(OsUtility::FindProcessIdByName(base + ".exe"), static_cast<std::uint32_t>(child.pid));
    EXPECT_EQ(OsUtility::FindProcessIdByName("Tq" + base.substr(2)), 0u) << "case matters";
    EXPECT_EQ(OsUtility::FindProcessIdByName(base.substr(0, base.size() - 1)), 0u) << "no prefix match";
    EXPECT_EQ(OsUtility::FindProcessIdByName(""), 0u);
}

TEST(OsUtility, FindProcessIdByNameNeverReturnsTheCallingProcess)
{
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_NE(OsUtility::FindProcessIdByName(self), static_cast<std::uint32_t>(getpid()));
}

TEST(OsUtility, KillProcessKillsWithSigkill)
{
    Child child({"/bin/sleep", "30"});
    ASSERT_GT(child.pid, 0);
    OsUtility::KillProcess(static_cast<std::uint32_t>(child.pid));
    const int status = child.reap();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(OsUtility, KillProcessRefusesIdsThatAreNoSingleProcess)
{
    const struct {
        std::uint32_t id;
        std::optional<pid_t> pid;
    } cases[] = {
        {0, std::nullopt},            // kill(0) would hit our own process group
        {0xFFFFFFFFu, std::nullopt},  // -1: every process we may signal
        {0x80000000u, std::nullopt},  // negative: a process group
        {0xFFFFFFFEu, std::nullopt},
        {1, 1},
        {4242, 4242},
        {0x7FFFFFFFu, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(OsUtility::KillablePid(c.id), c.pid);
    }
    // Live check of 0 in a process group of its own, where a wrong kill(0) would hit only that child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);
        OsUtility::KillProcess(0);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(OsUtility, UptimeAgreesWithProcUptime)
{
    double procUptime = 0;
    std::ifstream("/proc/uptime") >> procUptime;
    const double ours = OsUtility::GetUptimeSeconds();
    EXPECT_GT(ours, 0);
    EXPECT_NEAR(ours, procUptime, 2.0);
}

TEST(OsUtility, LastInputTimeIsUnknownHereAndSaysSo)
{
    const LogCapture log;
    EXPECT_EQ(OsUtility::GetLastInputTime(), 0u);
    EXPECT_EQ(log.withoutTimes(), " [D][time]: GetLastInputInfo failed, returning 0");
}

// The event log is the system log: entries go to its socket (/dev/log), here the
// test's own socket in its place.
TEST_F(OsUtilityTest, ReportEventWritesOneSyslogEntryPerCallWithItsLevel)
{
    const fs::path socketPath = folder / "log";
    const int reader = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(reader, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(reader, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const struct {
        int level;
        int severity;
    } cases[] = {{0, LOG_INFO}, {1, LOG_WARNING}, {2, LOG_ERR}, {7, LOG_WARNING}, {-1, LOG_WARNING}};
    const std::string message = "upload of 50% done: %s %n \xC3\xA9";  // format characters stay text

    const platform::SystemLog log(socketPath.string());
    for (const auto& c : cases)
        OsUtility::ReportEvent(c.level, message, log);

    // RFC 3164 as glibc writes it: <priority>timestamp tag[pid]: message
    const std::regex entry(R"(<(\d+)>\w{3} [ \d]\d \d\d:\d\d:\d\d (.*)\[(\d+)\]: (.*))");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        char buffer[2048];
        const ssize_t n = recv(reader, buffer, sizeof buffer, MSG_DONTWAIT);
        ASSERT_GT(n, 0);
        const std::string datagram(buffer, static_cast<std::size_t>(n));
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(datagram, parts, entry)) << datagram;
        EXPECT_EQ(std::stoi(parts[1]), LOG_USER | c.severity);
        EXPECT_EQ(parts[2], "Brindle Zovodev");
        EXPECT_EQ(std::stoi(parts[3]), getpid());
        EXPECT_EQ(parts[4], message);
    }
    char extra;
    EXPECT_LT(recv(reader, &extra, 1, MSG_DONTWAIT), 0) << "one entry per call";
    close(reader);
}

// xdg-open is replaced by a fake on PATH that records its arguments, one JSON list per run.
class OpenLinkTest : public OsUtilityTest {
protected:
    void SetUp() override
    {
        OsUtilityTest::SetUp();
        fs::create_directories(folder / "bin");
        record = folder / "record";
        const fs::path fake = folder / "bin" / "xdg-open";
        writeFile(fake,
                  "#!/usr/bin/env python3\n"
                  "import json, os, sys\n"
                  "entry = {'args': sys.argv[1:], 'pid': os.getpid(), 'own_session': os.getsid(0) == os.getpid(),\n"
                  "         'stdin': os.readlink('/proc/self/fd/0')}\n"
                  "with open(os.environ['TQ_FAKE_OPEN_RECORD'], 'a') as f:\n"
                  "    f.write(json.dumps(entry) + '\\n')\n");
        fs::permissions(fake, fs::perms::owner_all);
        path.emplace("PATH", (folder / "bin").string() + ":" + std::getenv("PATH"));
        recordEnv.emplace("TQ_FAKE_OPEN_RECORD", record.string());
    }
    void TearDown() override
    {
        recordEnv.reset();
        path.reset();
        OsUtilityTest::TearDown();
    }

    std::vector<std::string> recordedLines(std::size_t count)
    {
        std::vector<std::string> lines;
        waitFor([&] {
            lines.clear();
            std::istringstream text(readFile(record));
            for (std::string line; std::getline(text, line);)
                lines.push_back(line);
            return lines.size() >= count;
        });
        return lines;
    }

    fs::path record;
    std::optional<ScopedEnv> path;
    std::optional<ScopedEnv> recordEnv;
};

TEST_F(OpenLinkTest, UrlReachesXdgOpenAsOneUntouchedArgument)
{
    const std::string canary = (folder / "canary").string();
    const std::string urls[] = {
        "https://example.com/a?b=1&c=2;touch " + canary,
        "$(touch " + canary + ")",
        "`touch " + canary + "` 'single' \"double\" \\back",
        "/home/user/Screenshots folder/with spaces",
    };
    for (const std::string& url : urls) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(OsUtility::OpenLinkInBrowser(url));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  " OsUtility::OpenLinkInBrowser: " + url + " opens in browser\n"
                  " OsUtility::OpenLinkInBrowser: ShellExecuteEx succeeds ");
    }
    const std::vector<std::string> lines = recordedLines(std::size(urls));
    ASSERT_EQ(lines.size(), std::size(urls));
    // Python's json module is the reference for reading the records back.
    std::string script = "import json, sys\nfor line in sys.stdin:\n    e = json.loads(line)\n"
                         "    print(len(e['args']), e['own_session'], e['stdin'], e['args'][0].encode().hex())\n";
    std::string input;
    for (const std::string& line : lines)
        input += line + "\n";
    const ChildResult decoded = runChild({"python3", "-c", script}, input);
    ASSERT_EQ(decoded.exitStatus, 0);
    std::set<std::string> expected;
    for (const std::string& url : urls)
        expected.insert("1 True /dev/null " + toHex(url));
    std::set<std::string> seen;
    std::istringstream text(decoded.output);
    for (std::string line; std::getline(text, line);)
        seen.insert(line);
    EXPECT_EQ(seen, expected) << "one argument each, detached in a session of its own, no input";
    EXPECT_FALSE(fs::exists(canary)) << "no shell ran any part of a URL";
}

TEST_F(OpenLinkTest, DetachedProcessIsReapedWhenItEnds)
{
    testing::internal::CaptureStdout();
    OsUtility::OpenLinkInBrowser("https://example.com/");
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = recordedLines(1);
    ASSERT_EQ(lines.size(), 1u);
    const std::smatch pid = [&] {
        std::smatch m;
        std::regex_search(lines[0], m, std::regex(R"("pid": (\d+))"));
        return m;
    }();
    ASSERT_FALSE(pid.empty());
    const fs::path proc = "/proc/" + pid[1].str();
    EXPECT_TRUE(waitFor([&] { return !fs::exists(proc); })) << "the ended child stays a zombie";
}

TEST_F(OpenLinkTest, EmptyUrlOpensNothingAndAnswersTrue)
{
    testing::internal::CaptureStdout();
    EXPECT_TRUE(OsUtility::OpenLinkInBrowser(""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " OsUtility::OpenLinkInBrowser:  opens in browser\n"
              " OsUtility::OpenLinkInBrowser path is empty - not openning browser \n");
    // A later real call is recorded alone: the empty one started nothing.
    testing::internal::CaptureStdout();
    OsUtility::OpenLinkInBrowser("marker");
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = recordedLines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"args\": [\"marker\"]"), std::string::npos) << lines[0];
}

TEST_F(OpenLinkTest, MissingXdgOpenStillAnswersTrueWithoutSuccessLine)
{
    const ScopedEnv emptyPath("PATH", (folder / "nothing-here").string());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(OsUtility::OpenLinkInBrowser("https://example.com/"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " OsUtility::OpenLinkInBrowser: https://example.com/ opens in browser\n");
}

// The clipboard needs an X server: a private Xvfb, so that the xclip left serving
// the selection ends with it.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "320x240x24",
                              nullptr};
        const int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            server = -1;
            GTEST_SKIP() << "Xvfb is not available";
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        close(fds[0]);
        ASSERT_FALSE(number.empty());
        display.emplace("DISPLAY", ":" + number);
    }
    void TearDown() override
    {
        display.reset();
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }

    std::string clipboard()
    {
        return runChild({"xclip", "-out", "-selection", "clipboard", "-target", "UTF8_STRING"}).output;
    }

    pid_t server = -1;
    std::optional<ScopedEnv> display;
};

TEST_F(ClipboardTest, TextArrivesOnTheClipboardUnchanged)
{
    const std::string texts[] = {
        "plain text",
        "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC $(not a command); `x` 'q' \"d\"\nsecond line\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(OsUtility::CopyToClipboard(text));
        EXPECT_EQ(clipboard(), text);
    }
    EXPECT_TRUE(OsUtility::CopyToClipboard(std::string("up to\0 the NUL", 14)));
    EXPECT_EQ(clipboard(), "up to");
}
