/*
 * Runs the OsUtility helpers against real system state: forked and started processes, private X
 * servers, a datagram socket in the place of the system log, and scripts on PATH standing in for
 * xdg-open and xclip. Where a second source exists, such as /proc, xclip or Python's json module,
 * the expected value is taken from it. The fixtures build on each other: the settings sandbox with
 * its folder comes first, OpenLinkTest then adds its script and environment, and TearDown undoes
 * these in reverse. Effects in other processes arrive late, so tests poll for them with a limit.
 * Environment variables, locale and captured stdout belong to the whole process, which is why most
 * changes to them are tied to a scope.
 */
#include "common/utils/OsUtility.h"
#include "platform/process/SystemLog.h"
#include "platform/x11/DisplayScale.h"

#include "common/settings/Settings.h"
#include "common/utils/TextEncoding.h"
#include "platform/registry/Registry.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/Hex.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/SettingsSandbox.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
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
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

using tqtest::LogCapture;
using tqtest::ProcessResult;
using tqtest::readFile;
using tqtest::runProcess;
using tqtest::ScopedEnv;
using tqtest::toHex;
using tqtest::withInput;
using tqtest::writeFile;

namespace fs = std::filesystem;

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(20);
constexpr auto kPollLimit = std::chrono::seconds(10);

// False means that the condition still did not hold after kPollLimit, so a failing check takes
// about ten seconds to show. A condition may be run many times and must bear repetition.
bool waitFor(const std::function<bool()>& condition)
{
    return tqtest::waitUntil(condition, kPollLimit, kPollStep);
}

// A temporary folder as the user's config and home, with the suite's settings key.
class OsUtilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sandbox has to exist before the key is created, so that the key lands in the
        // temporary settings and not in those of the user running the tests.
        sandbox.emplace();
        folder = sandbox->path();
        Registry::Key key;
        ASSERT_EQ(Registry::createKey(Registry::Hive::CurrentUser, u"Software\\Brindle\\Zovodev",
                                      Registry::KEY_ALL_ACCESS, key),
                  Registry::ERROR_SUCCESS);
    }
    void TearDown() override { sandbox.reset(); }

    // Optional, so that SetUp and TearDown decide when the sandbox begins and ends. A derived
    // fixture can then drop what depends on the folder before the folder goes.
    std::optional<tqtest::SettingsSandbox> sandbox;
    fs::path folder;
};

// One row of the path-joining table. The name becomes part of the test's name, so it has to be
// unique and made of letters, digits and underscores.
struct ResourcePathCase {
    const char* name;
    std::string location;  // empty: setting not written
    std::string relative;
    std::string expected;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ResourcePathCase. Without it a failure would print the row as raw bytes.
void PrintTo(const ResourcePathCase& c, std::ostream* os)
{
    *os << c.name;
}

// A slash at the end of the folder or at the start of the relative part must not be doubled:
// "/opt/suite/" with "styles/a.css" and "/opt/suite" with "/styles/a.css" both give
// "/opt/suite/styles/a.css". Backslashes and UTF-8 bytes pass through as they are.
const ResourcePathCase kResourcePathCases[] = {
    {"folder_not_set", "", "styles/screenshot_toolbar.css", "styles/screenshot_toolbar.css"},
    {"plain_folder", "/opt/suite", "styles/screenshot_toolbar.css",
     "/opt/suite/styles/screenshot_toolbar.css"},
    {"folder_ending_in_a_slash", "/opt/suite/", "styles/a.css", "/opt/suite/styles/a.css"},
    {"relative_part_beginning_with_a_slash", "/opt/suite", "/styles/a.css",
     "/opt/suite/styles/a.css"},
    {"relative_part_keeps_its_own_separators", "/opt/suite", "styles\\a.css",
     "/opt/suite/styles\\a.css"},
    {"non_ASCII_folder", "/opt/S\xC3\xB8ren/\xE3\x82\xB9\xE3\x82\xA4\xE3\x83\xBC\xE3\x83\x88",
     "x.css", "/opt/S\xC3\xB8ren/\xE3\x82\xB9\xE3\x82\xA4\xE3\x83\xBC\xE3\x83\x88/x.css"},
};

class ResourcePathTest : public OsUtilityTest,
                         public ::testing::WithParamInterface<ResourcePathCase> {};

}  // namespace

TEST_P(ResourcePathTest, ResourcePathJoinsProgramFolderAndRelativePath)
{
    const ResourcePathCase& c = GetParam();
    // The row with an empty location leaves the setting absent, which is a different case from
    // writing an empty string; the relative path must then come back alone.
    if (!c.location.empty())
        Settings().writeValue("Location", c.location);
    EXPECT_EQ(OsUtility::GetResourcePath(c.relative), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Locations, ResourcePathTest, ::testing::ValuesIn(kResourcePathCases),
                         [](const ::testing::TestParamInfo<ResourcePathCase>& info) {
                             return std::string(info.param.name);
                         });

// The scales a child reports after building a Qt application on the given display, with the
// program's device pixels turned on or not; "x y" on its standard output.
std::string scalesOfAChild(const std::string& display, bool devicePixels)
{
    int out[2];
    if (::pipe(out) != 0)
        return "no pipe";
    // The environment changes, the device-pixel choice and the Qt application stay in the child,
    // so both variants can be tried one after the other and the test process keeps running without
    // a screen.
    const pid_t child = fork();
    if (child == 0) {
        ::close(out[0]);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("QT_SCALE_FACTOR", "2", 1);
        // This has to come before the application object, because Qt settles its high-DPI scaling
        // while that object is being built.
        if (devicePixels)
            DisplayScale::useDevicePixels();
        // QGuiApplication keeps references to argc and argv, so these locals are declared before
        // it and outlive it.
        int argc = 1;
        char name[] = "scales";
        char* argv[] = {name, nullptr};
        QGuiApplication application(argc, argv);
        // std::to_string writes a double with six decimals, so a scale of 1 arrives as "1.000000",
        // the form the test compares with.
        const std::string text = std::to_string(OsUtility::GetDpiScaleX()) + " " +
                                 std::to_string(OsUtility::GetDpiScaleY());
        const ssize_t ignored = ::write(out[1], text.data(), text.size());
        (void)ignored;
        // Leaves without running destructors or exit handlers, which belong to the test program
        // the child was copied from.
        _exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[128];
    // The loop ends when read reports end of file, which needs every write end closed: the parent
    // has closed its own above, and the child's goes when it exits.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    // The status is collected to reap the child but not examined: a child that died early shows up
    // as an empty text, which matches neither expected string.
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

TEST(OsUtility, DpiScalesAreOneWithoutAScreenAndInDevicePixelsAtAnyDisplayScale)
{
    EXPECT_EQ(OsUtility::GetDpiScaleX(), 1.0);
    EXPECT_EQ(OsUtility::GetDpiScaleY(), 1.0);

    // A display set up for twice the usual text size and a user's scale factor of 2.
    const tqtest::TempDir dir;
    const std::string resources = dir.path() + "/resources";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the server's setup hands it to xrdb. 192 is twice the usual 96 dots per inch, hence a
    // display scale of 2.
    std::ofstream(resources) << "Xft.dpi: 192\n";
    tqtest::XServer::Options options;
    options.setup = {{"xrdb", "-merge", resources}};
    const tqtest::XServer server(options);
    EXPECT_EQ(scalesOfAChild(server.display(), true), "1.000000 1.000000");
    // Where Qt's scaling is left on, the scale is the one Qt applies: the display's 2 times
    // the user's 2.
    EXPECT_EQ(scalesOfAChild(server.display(), false), "4.000000 4.000000");
}

TEST_F(OsUtilityTest, DirectoryExistsOnlyForDirectories)
{
    fs::create_directories(folder / "dir");
    writeFile(folder / "file", "x");
    // A link to a directory counts as a directory: the answer is about the link's target.
    fs::create_directory_symlink(folder / "dir", folder / "link-to-dir");
    fs::create_directory(folder /
                         "d\xC3\xAF"
                         "r");
    EXPECT_TRUE(OsUtility::DirectoryExists((folder / "dir").string()));
    EXPECT_TRUE(OsUtility::DirectoryExists((folder / "link-to-dir").string()));
    EXPECT_TRUE(OsUtility::DirectoryExists((folder / "d\xC3\xAF"
                                                     "r")
                                               .string()));
    EXPECT_FALSE(OsUtility::DirectoryExists((folder / "file").string()));
    EXPECT_FALSE(OsUtility::DirectoryExists((folder / "missing").string()));
    EXPECT_FALSE(OsUtility::DirectoryExists(""));
}

TEST(OsUtility, NarrowToWideUsesTheLocaleCharsetAndKeepsTheTerminator)
{
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    // The literal is split because "e" is a hex digit and would otherwise be read as part of the
    // escape before it.
    const std::unique_ptr<char16_t[]> wide = OsUtility::NarrowToWide(
        "Gr\xC3\xBC\xC3\x9F"
        "e");
    EXPECT_EQ(std::u16string(wide.get()), u"Gr\u00FC\u00DFe");
    // Seven UTF-8 bytes become five UTF-16 units, since the two accented letters take two bytes
    // each, so the terminator stands at index 5.
    EXPECT_EQ(wide[5], 0);
    // In the "C" locale the byte E9 stands for no character and must turn into U+FFFD instead of
    // ending or failing the conversion. The process is left in this locale, the one a C program
    // starts with.
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(std::u16string(OsUtility::NarrowToWide("a\xE9").get()), u"a\uFFFD");
    // Empty input still gives a buffer, holding just the terminator.
    EXPECT_EQ(OsUtility::NarrowToWide("")[0], 0);
}

TEST_F(OsUtilityTest, FindProcessIdByNameMatchesNameOrNameDotExeExactly)
{
    // A copy of sleep under a name of our own, so no other process can have it.
    const std::string base = "tqapp" + std::to_string(getpid());
    // The file name carries the ".exe", so the search for the bare base name has to succeed
    // through the added suffix, and the search for the full name directly.
    const fs::path image = folder / (base + ".exe");
    fs::copy_file("/bin/sleep", image);
    fs::permissions(image, fs::perms::owner_all);
    tqtest::ChildProcess child({image.string(), "30"});
    ASSERT_GT(child.pid(), 0);
    // A new process takes on its own name when it executes the image, which may be after its pid
    // is known, so the first lookup is repeated until it succeeds.
    ASSERT_TRUE(waitFor([&] { return OsUtility::FindProcessIdByName(base) != 0; }));
    EXPECT_EQ(OsUtility::FindProcessIdByName(base), static_cast<std::uint32_t>(child.pid()));
    EXPECT_EQ(OsUtility::FindProcessIdByName(base + ".exe"),
              static_cast<std::uint32_t>(child.pid()));
    // With base "tqapp4711" this looks for "Tqapp4711", and the next check for "tqapp471". 0 is
    // the answer for "not found".
    EXPECT_EQ(OsUtility::FindProcessIdByName("Tq" + base.substr(2)), 0u) << "case matters";
    EXPECT_EQ(OsUtility::FindProcessIdByName(base.substr(0, base.size() - 1)), 0u)
        << "no prefix match";
    EXPECT_EQ(OsUtility::FindProcessIdByName(""), 0u);
}

TEST(OsUtility, FindProcessIdByNameNeverReturnsTheCallingProcess)
{
    // A second process of the same executable (a child of this one, waiting on a pipe) is
    // found; the caller never is, although it has the same name.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    const std::string self = exe.filename().string();
    // Keeps the child alive for as long as the search needs it: its read blocks until the parent
    // closes the write end. The child closes its own copy first, or it would hold the pipe open
    // and wait for itself.
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(release[1]);
        char byte = 0;
        const ssize_t ignored = ::read(release[0], &byte, 1);
        (void)ignored;
        _exit(0);
    }
    ::close(release[0]);
    std::uint32_t found = 0;
    EXPECT_TRUE(waitFor([&] {
        found = OsUtility::FindProcessIdByName(self);
        return found != 0;
    }));
    EXPECT_NE(found, static_cast<std::uint32_t>(getpid()));
    // Other runs of an executable of this name may be found too, this build's or another
    // one's on the same machine: any of them is right, and it may have ended since.
    if (found != 0) {
        // The error_code overload reports a process that has ended in the meantime as an error and
        // does not throw.
        std::error_code ended;
        const fs::path foundExe =
            fs::read_symlink("/proc/" + std::to_string(found) + "/exe", ended);
        if (!ended) {
            EXPECT_EQ(foundExe.filename(), exe.filename());
        }
    }
    ::close(release[1]);
    // The write end must be closed before this wait, otherwise parent and child would wait for
    // each other.
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
}

TEST(OsUtility, KillProcessKillsWithSigkill)
{
    tqtest::ChildProcess child({"/bin/sleep", "30"});
    ASSERT_GT(child.pid(), 0);
    OsUtility::KillProcess(static_cast<std::uint32_t>(child.pid()));
    // The status has the form waitpid gives, so the signal that ended the child can be told from a
    // normal exit.
    const int status = child.finish().status;
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(OsUtility, KillProcessRefusesIdsThatAreNoSingleProcess)
{
    // KillablePid is checked as a plain mapping, so ids such as 1 and 4242 are not signalled here.
    // 0x7FFFFFFF is the largest id that stays positive as a pid_t; from 0x80000000 on the value
    // turns negative, 0xFFFFFFFE being -2, which kill would take as process group 2.
    const struct {
        std::uint32_t id;
        std::optional<pid_t> pid;
    } cases[] = {
        {0, std::nullopt},  // kill(0) would hit our own process group
        {0xFFFFFFFFu, std::nullopt},  // -1: every process we may signal
        {0x80000000u, std::nullopt},  // negative: a process group
        {0xFFFFFFFEu, std::nullopt}, {1, 1}, {4242, 4242}, {0x7FFFFFFFu, 0x7FFFFFFF},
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
    // Had the call signalled the group, the child would have ended by a signal and not reached its
    // _exit(0).
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(OsUtility, UptimeAgreesWithProcUptime)
{
    // Stays 0 if the file cannot be read, which then fails the comparison. The tolerance of two
    // seconds covers rounding to whole seconds and the time between the two readings: 5000.97
    // against 5000 is already almost one second apart.
    double procUptime = 0;
    std::ifstream("/proc/uptime") >> procUptime;
    const double ours = OsUtility::GetUptimeSeconds();
    EXPECT_GT(ours, 0);
    EXPECT_NEAR(ours, procUptime, 2.0);
}

// The idle time comes from the X server; where none can be reached the time is unknown.
TEST(OsUtility, LastInputTimeWithoutDisplayIsZeroAndSaysSo)
{
    const std::optional<std::string> displays[] = {std::nullopt, std::string(":65000"),
                                                   std::string("")};
    for (const std::optional<std::string>& display : displays) {
        SCOPED_TRACE(display.value_or("(DISPLAY unset)"));
        // Restored at the end of each round. The value nullopt removes the variable, which is a
        // separate case from setting it to an empty string.
        const tqtest::ScopedEnv variable("DISPLAY", display);
        const LogCapture log;
        EXPECT_EQ(OsUtility::GetLastInputTime(), 0u);
        EXPECT_EQ(log.withoutTimes(), " [D][time]: GetLastInputInfo failed, returning 0");
    }
}

// The event log is the system log: entries go to its socket (/dev/log), here the
// test's own socket in its place.
TEST_F(OsUtilityTest, ReportEventWritesOneSyslogEntryPerCallWithItsLevel)
{
    // The reader must be bound before the first entry is sent, as binding creates the socket file.
    // Datagrams keep their borders, so one recv returns one entry, and the five entries wait in
    // the socket until they are read below.
    const fs::path socketPath = folder / "log";
    const int reader = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(reader, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed structure supplies the
    // terminator.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(reader, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const struct {
        int level;
        // Levels 0, 1 and 2 have severities of their own; others, tried here with 7 and -1, fall
        // back to a warning.
        int severity;
    } cases[] = {
        {0, LOG_INFO}, {1, LOG_WARNING}, {2, LOG_ERR}, {7, LOG_WARNING}, {-1, LOG_WARNING}};
    const std::string message =
        "upload of 50% done: %s %n \xC3\xA9";  // format characters stay text

    const platform::SystemLog log(socketPath.string());
    for (const auto& c : cases)
        OsUtility::ReportEvent(c.level, message, log);

    // RFC 3164 as glibc writes it: <priority>timestamp tag[pid]: message
    const std::regex entry(R"(<(\d+)>\w{3} [ \d]\d \d\d:\d\d:\d\d (.*)\[(\d+)\]: (.*))");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        char buffer[2048];
        // Sending is over by now, so an entry that is not waiting will not come: without
        // MSG_DONTWAIT a missing one would block the test for good.
        const ssize_t n = recv(reader, buffer, sizeof buffer, MSG_DONTWAIT);
        ASSERT_GT(n, 0);
        const std::string datagram(buffer, static_cast<std::size_t>(n));
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(datagram, parts, entry)) << datagram;
        // The priority joins facility and severity in one number: LOG_USER is 8 and LOG_ERR is 3,
        // so level 2 is sent as <11>.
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
        // Has to run first, because it sets the folder that the paths below are built on.
        OsUtilityTest::SetUp();
        fs::create_directories(folder / "bin");
        record = folder / "record";
        const fs::path fake = folder / "bin" / "xdg-open";
        // Besides its arguments the script records what shows that it is detached: whether it
        // leads its own session and where its three standard streams point. It opens the record
        // for appending, since several runs may write to it.
        writeFile(
            fake,
            "#!/usr/bin/env python3\n"
            "import json, os, sys\n"
            "entry = {'args': sys.argv[1:], 'pid': os.getpid(), 'own_session': os.getsid(0) == os.getpid(),\n"
            "         'stdin': os.readlink('/proc/self/fd/0'), 'stdout': os.readlink('/proc/self/fd/1'),\n"
            "         'stderr': os.readlink('/proc/self/fd/2')}\n"
            "with open(os.environ['TQ_FAKE_OPEN_RECORD'], 'a') as f:\n"
            "    f.write(json.dumps(entry) + '\\n')\n");
        fs::permissions(fake, fs::perms::owner_all);
        // The script's folder goes in front so that it is found before an installed xdg-open. The
        // old PATH stays behind it, as the script itself needs env and python3.
        path.emplace("PATH", (folder / "bin").string() + ":" + std::getenv("PATH"));
        recordEnv.emplace("TQ_FAKE_OPEN_RECORD", record.string());
    }
    void TearDown() override
    {
        // The environment is put back while the folder it refers to still exists.
        recordEnv.reset();
        path.reset();
        OsUtilityTest::TearDown();
    }

    // Returns what has been recorded once there are at least this many lines, or whatever is there
    // when the limit is reached, so callers check the size. The lines stand in the order the runs
    // wrote them, which need not be the order of the calls.
    std::vector<std::string> recordedLines(std::size_t count)
    {
        std::vector<std::string> lines;
        waitFor([&] {
            // Every poll reads the whole file again, so lines from the previous round must go or
            // they would be counted twice.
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
    // A file that comes into being if a shell interprets any of the URLs; the separator, $( ) and
    // backquotes are each tried.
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
                  " OsUtility::OpenLinkInBrowser: " + url +
                      " opens in browser\n"
                      " OsUtility::OpenLinkInBrowser: ShellExecuteEx succeeds ");
    }
    const std::vector<std::string> lines = recordedLines(std::size(urls));
    ASSERT_EQ(lines.size(), std::size(urls));
    // Python's json module is the reference for reading the records back.
    std::string script =
        "import json, sys\nfor line in sys.stdin:\n    e = json.loads(line)\n"
        "    print(len(e['args']), e['own_session'], e['stdin'], e['stdout'], e['stderr'],\n"
        "          e['args'][0].encode().hex())\n";
    // One JSON record per line goes in and one line of plain fields comes out. The argument is
    // printed in hex so that its spaces and quotes cannot blur the fields.
    std::string input;
    for (const std::string& line : lines)
        input += line + "\n";
    const ProcessResult decoded = runProcess({"python3", "-c", script}, withInput(input));
    ASSERT_EQ(decoded.exitCode, 0);
    // Compared as sets because the detached runs may finish in any order; the number of records
    // has been checked above.
    std::set<std::string> expected;
    for (const std::string& url : urls)
        expected.insert("1 True /dev/null /dev/null /dev/null " + toHex(url));
    std::set<std::string> seen;
    std::istringstream text(decoded.out);
    for (std::string line; std::getline(text, line);)
        seen.insert(line);
    EXPECT_EQ(seen, expected)
        << "one argument each, detached in a session of its own, no input, output discarded";
    EXPECT_FALSE(fs::exists(canary)) << "no shell ran any part of a URL";
}

TEST_F(OpenLinkTest, DetachedProcessIsReapedWhenItEnds)
{
    testing::internal::CaptureStdout();
    OsUtility::OpenLinkInBrowser("https://example.com/");
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = recordedLines(1);
    ASSERT_EQ(lines.size(), 1u);
    // The match holds iterators into lines[0], not a copy of the text, so lines has to outlive it.
    const std::smatch pid = [&] {
        std::smatch m;
        std::regex_search(lines[0], m, std::regex(R"("pid": (\d+))"));
        return m;
    }();
    ASSERT_FALSE(pid.empty());
    // An ended process keeps its /proc entry until its parent has waited for it, so the entry
    // going away proves the reaping and not just the exit.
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
    // Nothing happening cannot be waited for directly. This call leaves a record to wait for, and
    // a run started by the empty URL would be expected beside it.
    OsUtility::OpenLinkInBrowser("marker");
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = recordedLines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"args\": [\"marker\"]"), std::string::npos) << lines[0];
}

TEST_F(OpenLinkTest, MissingXdgOpenStillAnswersTrueWithoutSuccessLineAndLogsWhy)
{
    // The folder is not created, so the lookup fails with "No such file or directory". This hides
    // the fixture's PATH until the test ends.
    const ScopedEnv emptyPath("PATH", (folder / "nothing-here").string());
    const tqtest::LogCapture log;
    testing::internal::CaptureStdout();
    // The return value does not tell a failed start from a good one; the absent success line and
    // the log entry do.
    EXPECT_TRUE(OsUtility::OpenLinkInBrowser("https://example.com/"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " OsUtility::OpenLinkInBrowser: https://example.com/ opens in browser\n");
    EXPECT_EQ(log.withoutTimes(),
              " [Warning][time]: Cannot start xdg-open - No such file or directory")
        << "which program, and the system's reason";
}

// The clipboard needs an X server: a private Xvfb, so that the xclip left serving
// the selection ends with it.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine without a usable Xvfb skips these tests instead of failing them; the test body
        // does not run after a skip in SetUp.
        try {
            server.emplace("320x240x24");
        } catch (const std::runtime_error& error) {
            GTEST_SKIP() << "no private X server: " << error.what();
        }
    }
    void TearDown() override { server.reset(); }

    std::string clipboard()
    {
        // No display is named, so xclip uses the one in DISPLAY. The UTF8_STRING target returns
        // the text's own bytes, which allows an exact comparison, final newline included.
        return runProcess({"xclip", "-out", "-selection", "clipboard", "-target", "UTF8_STRING"})
            .out;
    }

    std::optional<tqtest::XServer> server;
};

TEST_F(ClipboardTest, TextArrivesOnTheClipboardUnchanged)
{
    const std::string texts[] = {
        "plain text",
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE6\x97\xA5\xE6\x9C\xAC $(not a command); `x` 'q' \"d\"\nsecond line\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(OsUtility::CopyToClipboard(text));
        EXPECT_EQ(clipboard(), text);
    }
    // The length is given because a plain literal would end at the NUL: five characters, the NUL
    // and eight more make 14. The clipboard gets the part before the NUL.
    EXPECT_TRUE(OsUtility::CopyToClipboard(std::string("up to\0 the NUL", 14)));
    EXPECT_EQ(clipboard(), "up to");
}

// xclip ends its foreground part before its background part has claimed the clipboard.
// Here the claim comes a good while later: the copy still returns only once the new text
// is the one a paste gets.
TEST_F(ClipboardTest, TextIsPastableAtOnceWhenTheOwnersClaimComesLate)
{
    // Gives the clipboard an earlier owner, so a copy that returned too soon would be seen as
    // "before" and not as an empty clipboard.
    EXPECT_TRUE(OsUtility::CopyToClipboard("before"));
    ASSERT_EQ(clipboard(), "before");

    const tqtest::TempDir dir;
    const std::string input = dir.file("input");
    ASSERT_TRUE(tqtest::writeFile(dir.file("xclip"),
                                  "#!/bin/sh\n"
                                  "cat > '" +
                                      input +
                                      "'\n"
                                      "( sleep 0.5; exec /usr/bin/xclip \"$@\" < '" +
                                      input + "' ) > /dev/null 2>&1 &\n"));
    ASSERT_EQ(chmod(dir.file("xclip").c_str(), 0755), 0);
    {
        const ScopedEnv slowOwner("PATH", dir.path() + ":" + std::getenv("PATH"));
        EXPECT_TRUE(OsUtility::CopyToClipboard("after"));
    }
    EXPECT_EQ(clipboard(), "after");
}
