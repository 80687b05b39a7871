// The real tq_screenshot beside the stand-in hub (tests/comms/stand_in_hub.py), each case
// on an Xvfb of its own: registration, the check-in bytes and frames, the shutdown
// notice, the log-mode messages as the ring dump shows them (decrypted with the openssl
// command), payloads that do not decode, a hub that is absent, comes late, goes away or
// never answers, the upload's announcement (its path decoded by Python) and the
// system-state log of the editing window (checked against xdotool and the windows'
// geometry as the X server has it).

#include "comms/StringFieldScript.h"
#include "support/ChildProcess.h"
#include "support/ColourWindow.h"
#include "support/EditingWindowOnScreen.h"
#include "support/FileText.h"
#include "support/ImageCompare.h"
#include "support/ProgramUnderTest.h"
#include "support/RgbImage.h"
#include "support/ScopedEnv.h"
#include "support/SettingsSandbox.h"
#include "support/StandInHub.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include "support/XServer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using namespace tqtest;

namespace {

using namespace std::chrono_literals;

const char kSender[] = TQ_BINARY_DIR "/tests/screenshot/tq_send_window_message";
// The log key of these tests: 16 characters, as the deployment supplies one.
const char kLogKey[] = "TestLogKey-0123X";
const char kNoHubLine[] =
    "This program requires the hub running. Please start the hub before running.";

// The selection bar is drawn inside the overlay, without a window of its own: it is
// found on the screen by its bottom border, a run of the selection's blue below the
// selection's own border, and its capture button from the bar's layout (the first of
// its 32x26 buttons, at the bar's top left corner).
constexpr int kBarHeight = 41;
constexpr int kBarBorder = 2;
constexpr int kBarMinimumWidth = 100;
constexpr QPoint kCaptureButtonCentre{16, 13};

std::optional<QPoint> captureButtonOf(const RgbImage& shot, int selectionBottom, const Rgb& border)
{
    // Below the selection's 4-pixel border.
    for (int y = selectionBottom + 5; y < shot.height(); ++y) {
        int start = 0;
        for (int x = 0; x <= shot.width(); ++x) {
            if (x < shot.width() && shot.at(x, y) == border)
                continue;
            if (x - start >= kBarMinimumWidth)
                return QPoint(start, y + kBarBorder - kBarHeight) + kCaptureButtonCentre;
            start = x + 1;
        }
    }
    return std::nullopt;
}

class HubProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = std::make_unique<XServer>("640x480x24");
        m_storage = m_home.path() + "/storage";
        m_home.setValue("storage_hidden_location", m_storage);
        // The log key is an installation setting: the machine-wide store holds it.
        m_home.setValue("log_encryption_key", kLogKey, SettingsSandbox::Hive::LocalMachine);
        // The program folder holds the product's style sheets, so the bars look as they
        // ship (the selection bar is found on the screen by its border).
        m_home.setValue("Location", TQ_SOURCE_DIR);
    }

    void TearDown() override
    {
        m_program.reset();
        m_window.reset();
        m_hub.reset();
        m_server.reset();
    }

    void startHub(const StandInHub::Options& options = StandInHub::Options())
    {
        m_hub = std::make_unique<StandInHub>(options);
        m_hubPort = m_hub->port();
    }

    // Starts the program with "-p" and the hub's port. Its standard output goes to a
    // file of its own, or to stdoutFd (a pipe's end) when one is given.
    // With m_wrapper, the program is started by the wrapper's command (its first item,
    // followed by the others, the program's path and the program's arguments).
    void launchProgram(int stdoutFd = -1, const Environment& environment = {},
                       const std::vector<std::string>& moreArguments = {})
    {
        ProgramUnderTest::Options options;
        options.arguments = {"-p", std::to_string(m_hubPort)};
        options.arguments.insert(options.arguments.end(), moreArguments.begin(),
                                 moreArguments.end());
        options.stdoutFd = stdoutFd;
        options.environment = environment;
        if (m_wrapper.empty()) {
            m_program = std::make_unique<ProgramUnderTest>(m_launcher, options);
            return;
        }
        std::vector<std::string> arguments(m_wrapper.begin() + 1, m_wrapper.end());
        arguments.push_back(m_launcher);
        arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
        options.arguments = arguments;
        m_program = std::make_unique<ProgramUnderTest>(m_wrapper.front(), options);
    }

    // Starts the program and waits for its overlay.
    void startProgram(int stdoutFd = -1, const Environment& environment = {},
                      const std::vector<std::string>& moreArguments = {})
    {
        launchProgram(stdoutFd, environment, moreArguments);
        m_overlayId = m_program->waitUntilShown(20s);
        ASSERT_FALSE(m_overlayId.empty()) << "no overlay:\n" << m_program->errors();
    }

    // The program's registration, and with it the port it listens at.
    QJsonObject waitForRegistration(int since = 0, int timeoutMs = 20000)
    {
        const QJsonArray frames = m_hub->waitFrames(1, 2, since, timeoutMs);
        if (frames.isEmpty())
            return {};
        const QJsonObject frame = frames[0].toObject();
        m_programPort = frame.value("src_port").toInt();
        return frame;
    }

    QJsonObject inject(int type, const QJsonArray& payload)
    {
        return m_hub->inject(QJsonObject{{"port", m_programPort},
                                         {"type", type},
                                         {"dest_id", 30},
                                         {"src_id", 22},
                                         {"payload", payload}});
    }

    void key(const std::string& name) { ASSERT_TRUE(m_program->pressKey(name)); }

    std::optional<int> exitCode() { return m_program->waitForExit(15s); }

    // A window to capture, clicked in the overlay and captured with the selection bar's
    // capture button: the editing window opens on it.
    void openEditingWindow()
    {
        m_window = std::make_unique<ColourWindow>(kCaptured);
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_NO_FATAL_FAILURE(selectAndCapture());
    }

    // Clicks the window (or drags over it from corner to corner) until the selection's
    // blue border shows around it, then the capture button of the selection bar under it
    // until the editing window's toolbars are there. A busy machine may take a while
    // before the overlay answers.
    void selectAndCapture(bool byDrag = false)
    {
        const std::string scratch = m_dir.filePath("root.png").toStdString();
        const auto selected = [&] {
            const RgbImage shot = RgbImage::captureRoot(scratch);
            return !shot.isEmpty() && shot.at(kCaptured.left() - 2, 150) == kSelectionBlue &&
                   shot.at(kCaptured.center().x(), kCaptured.bottom() + 3) == kSelectionBlue;
        };
        const bool clicked = waitUntil(
            [&] {
                if (byDrag)
                    drag(kCaptured.topLeft(), kCaptured.bottomRight());
                else
                    m_program->clickAt(QPoint(150, 150));
                return waitUntil(selected, 3s, 100ms);
            },
            30s, 0ms);
        ASSERT_TRUE(clicked) << "the window was not selected:\n" << m_program->errors();
        // The bar drops down in steps: its button is taken once two looks agree.
        std::optional<QPoint> button;
        const bool placed = waitUntil(
            [&] {
                const std::optional<QPoint> now = captureButtonOf(
                    RgbImage::captureRoot(scratch), kCaptured.bottom(), kSelectionBlue);
                const bool settled = now && now == button;
                button = now;
                return settled;
            },
            10s, 100ms);
        ASSERT_TRUE(placed) << "no selection bar under the selection";
        OpenEditingWindowOptions opening;
        opening.perClick = 5s;
        opening.total = 30s;
        m_editing = clickUntilEditingWindowShows(*m_program, *button, opening);
        ASSERT_TRUE(m_editing.toolbarsShown()) << "no editing window:\n" << m_program->errors();
    }

    // The editing window's toolbars among the program's windows, as the X server has them.
    bool findToolbars()
    {
        m_editing = findEditingWindow(m_program->windows());
        return m_editing.toolbarsShown();
    }

    void clickUpload() { clickActionButton(kUploadButton); }

    // The action toolbar drops down in steps: its buttons are clicked once it has its
    // full height, or a busy machine's click lands below a bar still growing.
    void clickActionButton(const QPoint& centre)
    {
        const bool dropped = waitUntil([&] { return findToolbars(); }, 10s, 50ms);
        ASSERT_TRUE(dropped) << "the action toolbar is " << m_editing.actionToolbar.height()
                             << " high";
        ASSERT_TRUE(m_program->clickAt(m_editing.actionToolbar.topLeft() + centre));
    }

    std::string dumpFile() const
    {
        return m_storage + "/dialogsEngine_circularbuffer_debug_log.txt";
    }

    // Asks for a ring dump and returns the entries it appended.
    std::vector<std::string> ringDump()
    {
        const std::size_t before = tqtest::splitLines(readFile(dumpFile())).size();
        if (runProcess({kSender, m_overlayId, "0x84E8"}).exitCode != 0)
            return {};
        std::vector<std::string> all;
        waitUntil(
            [&] {
                all = tqtest::splitLines(readFile(dumpFile()));
                return all.size() > before + 3;
            },
            10s);
        std::vector<std::string> entries;
        for (std::size_t i = before + 3; i < all.size(); ++i) {
            const std::string prefix = "[Screenshot]: ";
            if (all[i].rfind(prefix, 0) == 0)
                entries.push_back(all[i].substr(prefix.size()));
        }
        return entries;
    }

    // The entry decrypted with the log key by the openssl command; empty when it does
    // not decrypt.
    std::string decrypt(const std::string& entry)
    {
        const std::string file = m_dir.filePath("entry.b64").toStdString();
        std::ofstream(file, std::ios::binary) << entry;
        const std::string hexKey = QByteArray(kLogKey).toHex().toStdString();
        const ProcessResult plain =
            runProcess({"openssl", "enc", "-d", "-aes-128-cbc", "-K", hexKey, "-iv", hexKey,
                        "-base64", "-A", "-in", file});
        return plain.exitCode == 0 ? plain.out : std::string();
    }

    // The dump's entries as text: plain ones as they are, encrypted ones (Base64, no
    // blank) decrypted with the log key.
    std::vector<std::string> ringDumpTexts()
    {
        std::vector<std::string> texts;
        for (const std::string& entry : ringDump()) {
            const bool encrypted = !entry.empty() && entry.find(' ') == std::string::npos;
            texts.push_back(encrypted ? decrypt(entry) : entry);
        }
        return texts;
    }

    static std::size_t countContaining(const std::vector<std::string>& texts,
                                       const std::string& part)
    {
        return static_cast<std::size_t>(
            std::count_if(texts.begin(), texts.end(),
                          [&](const std::string& t) { return t.find(part) != std::string::npos; }));
    }

    static constexpr QRect kCaptured{100, 80, 320, 200};
    static constexpr Rgb kSelectionBlue{69, 213, 248};
    // The upload button, 10 pixels right of the file-name box (7 + 127), centred.
    static constexpr QPoint kUploadButton{160, 12};
    // Copy follows upload, 4 pixels lower; close is the last of the five 32-pixel buttons.
    static constexpr QPoint kCopyButton{192, 16};
    static constexpr QPoint kCloseButton{288, 11};

    SettingsSandbox m_home;
    QTemporaryDir m_dir;
    std::string m_launcher = kScreenshotProgram;
    std::unique_ptr<ColourWindow> m_window;
    // The editing window's parts as last found.
    EditingWindowOnScreen m_editing;
    std::string m_storage;
    std::unique_ptr<XServer> m_server;
    std::unique_ptr<StandInHub> m_hub;
    std::uint16_t m_hubPort = 0;
    int m_programPort = 0;
    std::vector<std::string> m_wrapper;
    std::unique_ptr<ProgramUnderTest> m_program;
    std::string m_overlayId;
};

// Holds count idle connections to 127.0.0.1:port and says "connected" once they are
// open and "closed" once target of them have been closed by the far end.
const char kIdleConnectionsScript[] = R"(
import resource, select, socket, sys
port, count, target = (int(a) for a in sys.argv[1:4])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
try:
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(count + 64, soft), max(count + 64, hard)))
except (ValueError, OSError):
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
sockets = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
print("connected", flush=True)
poller = select.epoll()
for s in sockets:
    poller.register(s.fileno(), select.EPOLLIN | select.EPOLLRDHUP)
closed = 0
while True:
    for fd, _ in poller.poll():
        poller.unregister(fd)
        closed += 1
        if closed == target:
            print("closed", flush=True)
)";

int openDescriptors(pid_t pid)
{
    int count = 0;
    std::error_code error;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// "Max open files" of /proc/<pid>/limits: the soft and the hard limit as written there.
std::pair<std::string, std::string> descriptorLimits(pid_t pid)
{
    std::istringstream limits(readFile("/proc/" + std::to_string(pid) + "/limits"));
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max open files", 0) != 0)
            continue;
        std::istringstream values(line.substr(std::strlen("Max open files")));
        std::string soft;
        std::string hard;
        values >> soft >> hard;
        return {soft, hard};
    }
    return {};
}

}  // namespace

TEST_F(HubProgram, RegistersChecksInAndEndsOnTheShutdownNotice)
{
    // A check-in every second: "check_in_time" 1, raised to half of "checkin_cutoff" 2.
    m_home.setValue("check_in_time", "1");
    m_home.setValue("checkin_cutoff", "2");
    ASSERT_NO_FATAL_FAILURE(startHub());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const QJsonObject registration = waitForRegistration();
    ASSERT_FALSE(registration.isEmpty());
    EXPECT_EQ(registration.value("dest_id").toInt(), 3);
    EXPECT_EQ(registration.value("src_id").toInt(), 30);
    EXPECT_EQ(registration.value("name").toString(), "Screenshot");

    const QJsonArray checkIns = m_hub->waitFrames(2, 2012, 0, 15000);
    ASSERT_EQ(checkIns.size(), 2);
    for (const QJsonValue& value : checkIns) {
        const QJsonObject frame = value.toObject();
        EXPECT_EQ(frame.value("dest_id").toInt(), 42);
        EXPECT_EQ(frame.value("dest_port").toInt(), 0);
        EXPECT_EQ(frame.value("seq").toInt(), 0);
        EXPECT_EQ(frame.value("src_id").toInt(), 30);
        EXPECT_TRUE(frame.value("payload").toArray().isEmpty());
    }
    const double gap =
        checkIns[1].toObject().value("t").toDouble() - checkIns[0].toObject().value("t").toDouble();
    EXPECT_GT(gap, 0.8);
    EXPECT_LT(gap, 3.0);

    EXPECT_EQ(inject(1, QJsonArray{}).value("token").toInt(-1), 0);
    EXPECT_EQ(exitCode(), 0);
    // It unregistered on the way out.
    EXPECT_EQ(m_hub->frames(3).size(), 1);
    // Standard output holds the check-ins and nothing else: 06 0D 0A each.
    const QByteArray out = QByteArray::fromStdString(m_program->output());
    ASSERT_GE(out.size(), 6);
    EXPECT_EQ(out.size() % 3, 0);
    EXPECT_EQ(out, QByteArray("\x06\r\n").repeated(out.size() / 3)) << out.toHex().toStdString();
}

TEST_F(HubProgram, ShutdownNoticeDuringStartUpStillEndsTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(startHub());
    // Sent the moment the registration arrives, while start-up is still going on.
    launchProgram();
    ASSERT_FALSE(waitForRegistration().isEmpty());
    EXPECT_EQ(inject(1, QJsonArray{}).value("token").toInt(-1), 0);
    EXPECT_EQ(exitCode(), 0);
    EXPECT_EQ(m_hub->frames(3).size(), 1);
}

TEST_F(HubProgram, WithoutAHubItStartsAndRegistersWhenTheHubComesAndAgainAfterARestart)
{
    // Log lines on the console (standard output) and plain in the ring.
    m_home.setValue("system_log_enable", "1");
    StandInHub::Options absent;
    absent.listen = false;
    ASSERT_NO_FATAL_FAILURE(startHub(absent));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_TRUE(
        waitUntil([&] { return m_program->output().find(kNoHubLine) != std::string::npos; }, 15s))
        << m_program->output();

    m_hub->listen();
    ASSERT_FALSE(waitForRegistration().isEmpty());
    EXPECT_EQ(inject(47, QJsonArray{QJsonObject{{"i32", 2}}}).value("token").toInt(-1), 0);

    // The hub goes away and comes back on its port: the program registers again.
    m_hub.reset();
    StandInHub::Options samePort;
    samePort.port = m_hubPort;
    ASSERT_NO_FATAL_FAILURE(startHub(samePort));
    const QJsonObject again = waitForRegistration(0, 20000);
    ASSERT_FALSE(again.isEmpty());
    EXPECT_EQ(again.value("name").toString(), "Screenshot");
    EXPECT_TRUE(m_program->isRunning());

    key("Escape");
    EXPECT_EQ(exitCode(), 0);
}

TEST_F(HubProgram, AHubThatNeverAnswersDelaysStartUpOnlyAFewSeconds)
{
    m_home.setValue("system_log_enable", "1");
    ASSERT_NO_FATAL_FAILURE(startHub());
    m_hub->setMode("no_token");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(
        waitUntil([&] { return m_program->output().find(kNoHubLine) != std::string::npos; }, 20s));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, 15s);
    // The overlay answers the keyboard again.
    key("Escape");
    EXPECT_EQ(exitCode(), 0);
}

TEST_F(HubProgram, LogModeMessagesDecideWhetherTheNextRingDumpIsPlainOrEncrypted)
{
    ASSERT_NO_FATAL_FAILURE(startHub());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_FALSE(waitForRegistration().isEmpty());
    const auto settings = [&](const char* tool) {
        EXPECT_EQ(inject(306, QJsonArray{QJsonObject{{"string", "0,128,255"}},
                                         QJsonObject{{"string", tool}}})
                      .value("token")
                      .toInt(-1),
                  0);
    };
    const auto plainCount = [](const std::vector<std::string>& entries, const std::string& text) {
        return std::count_if(entries.begin(), entries.end(), [&](const std::string& e) {
            return e.find(text) != std::string::npos;
        });
    };
    // Each dump holds the whole ring; only lines that are new since the previous dump
    // and look like Base64 (no blank) are handed to openssl.
    std::set<std::string> seen;
    std::vector<std::string> decrypted;
    const auto decryptNew = [&](const std::vector<std::string>& entries) {
        decrypted.clear();
        for (const std::string& entry : entries) {
            if (!seen.insert(entry).second || entry.find(' ') != std::string::npos)
                continue;
            decrypted.push_back(decrypt(entry));
        }
    };
    const auto decryptedCount = [&](const std::string& text) {
        return std::count_if(decrypted.begin(), decrypted.end(), [&](const std::string& plain) {
            return plain.find(text) != std::string::npos;
        });
    };

    // "Encrypt None": what is logged afterwards is plain.
    EXPECT_EQ(inject(47, QJsonArray{QJsonObject{{"i32", 2}}}).value("token").toInt(-1), 0);
    settings("plain-tool");
    std::vector<std::string> dump = ringDump();
    ASSERT_FALSE(dump.empty());
    seen.insert(dump.begin(), dump.end());
    EXPECT_EQ(plainCount(dump, "\"tool: plain-tool\""), 1);
    EXPECT_EQ(plainCount(dump, "\"color: 0,128,255\""), 1);
    EXPECT_EQ(plainCount(dump, "screenshot settings: "), 1);

    // "Encrypt All": later lines only decrypt with the log key.
    EXPECT_EQ(inject(47, QJsonArray{QJsonObject{{"i32", 1}}}).value("token").toInt(-1), 0);
    settings("secret-tool");
    // An unknown mode is rejected and the lines stay encrypted.
    EXPECT_EQ(inject(47, QJsonArray{QJsonObject{{"i32", 7}}}).value("token").toInt(-1), 0);
    settings("still-secret");
    dump = ringDump();
    decryptNew(dump);
    EXPECT_EQ(plainCount(dump, "secret-tool"), 0);
    EXPECT_EQ(plainCount(dump, "still-secret"), 0);
    EXPECT_EQ(decryptedCount("\"tool: secret-tool\""), 1);
    EXPECT_EQ(decryptedCount("\"tool: still-secret\""), 1);
    EXPECT_EQ(decryptedCount("Std Exception:  unhandled mode: 7"), 1);
    // The line naming the mode is written before the switch.
    EXPECT_EQ(plainCount(dump, "Received Encrypt Mode:  Encrypt All"), 1);

    // "DefaultEncrypted" with the console log off: encrypted too.
    EXPECT_EQ(inject(47, QJsonArray{QJsonObject{{"i32", 2}}}).value("token").toInt(-1), 0);
    EXPECT_EQ(inject(47, QJsonArray{QJsonObject{{"i32", 0}}}).value("token").toInt(-1), 0);
    settings("default-tool");
    dump = ringDump();
    decryptNew(dump);
    EXPECT_EQ(plainCount(dump, "Received Encrypt Mode:  DefaultEncrypted"), 1);
    EXPECT_EQ(plainCount(dump, "default-tool"), 0);
    EXPECT_EQ(decryptedCount("\"tool: default-tool\""), 1);

    key("Escape");
    EXPECT_EQ(exitCode(), 0);
}

struct BadInjection {
    const char* name;
    QJsonObject request;  // without "port"
    bool answered;  // a token comes back (a frame that does not parse gets none)
};

void PrintTo(const BadInjection& c, std::ostream* os)
{
    *os << c.name;
}

TEST_F(HubProgram, MalformedPayloadsLeaveTheProgramServing)
{
    m_home.setValue("system_log_enable", "1");
    ASSERT_NO_FATAL_FAILURE(startHub());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_FALSE(waitForRegistration().isEmpty());
    const auto payload = [](std::initializer_list<QJsonObject> items) {
        QJsonArray array;
        for (const QJsonObject& item : items)
            array.append(item);
        return array;
    };
    const std::vector<BadInjection> cases = {
        {"modeOfTwoBytes", {{"type", 47}, {"payload", payload({{{"hex", "0200"}}})}}, true},
        {"modeMissing", {{"type", 47}, {"payload", QJsonArray{}}}, true},
        {"dumpOfOneByte", {{"type", 400}, {"payload", payload({{{"hex", "02"}}})}}, true},
        {"settingsCorrupt",
         {{"type", 306},
          {"payload", payload({{{"hex", "03000000616278335de166"}}, {{"string", "arrow"}}})}},
         true},
        {"settingsHugeLength",
         {{"type", 306},
          {"payload", payload({{{"hex", "f0ffffff616263c617d2c3"}}, {{"string", "arrow"}}})}},
         true},
        {"shortNotice", {{"type", 10}, {"payload", payload({{{"u32", 22}}})}}, true},
        {"headerOfSixParts",
         {{"type", 47},
          {"header_parts",
           QJsonArray{"1e000000", "0000", "16000000", "0000", "2f000000", "01000000"}}},
         true},
        // A frame whose checksum is wrong is refused by the transport without a token.
        {"frameWithBadChecksum", {{"raw", "0800000000000000"}}, false},
    };
    for (const BadInjection& c : cases) {
        QJsonObject request = c.request;
        request.insert("port", m_programPort);
        request.insert("dest_id", 30);
        const QJsonObject reply = m_hub->inject(request);
        if (c.answered)
            EXPECT_EQ(reply.value("token").toInt(-1), 0) << c.name;
        else
            EXPECT_TRUE(reply.value("token").isNull()) << c.name;
        EXPECT_TRUE(m_program->isRunning()) << c.name;
    }
    // Still handled: a log mode, then the shutdown notice.
    EXPECT_EQ(inject(47, QJsonArray{QJsonObject{{"i32", 2}}}).value("token").toInt(-1), 0);
    EXPECT_TRUE(waitUntil(
        [&] {
            return m_program->output().find("Received Encrypt Mode:  Encrypt None") !=
                   std::string::npos;
        },
        10s));
    EXPECT_EQ(inject(1, QJsonArray{}).value("token").toInt(-1), 0);
    EXPECT_EQ(exitCode(), 0) << m_program->output();
}

// ---- upload and system-state log ------------------------------------------------------

TEST_F(HubProgram, UploadIsAnnouncedWithThePathOfTheFileAsItIsOnDisk)
{
    // A folder name beyond ASCII: the announcement carries it in UTF-8.
    const std::string folder = m_home.path() + "/Synchronis\xC3\xA9/Bildschirmfotos \xE2\x82\xAC";
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    m_home.setValue("screenshot_folder_location", folder);
    ASSERT_NO_FATAL_FAILURE(startHub());
    ASSERT_NO_FATAL_FAILURE(openEditingWindow());
    ASSERT_FALSE(waitForRegistration().isEmpty());
    ASSERT_NO_FATAL_FAILURE(clickUpload());

    const QJsonArray announcements = m_hub->waitFrames(1, 410, 0, 15000);
    ASSERT_EQ(announcements.size(), 1) << m_program->output();
    const QJsonObject frame = announcements[0].toObject();
    EXPECT_EQ(frame.value("dest_id").toInt(), 22);
    EXPECT_EQ(frame.value("dest_port").toInt(), 0);
    EXPECT_EQ(frame.value("seq").toInt(), 0);
    EXPECT_EQ(frame.value("src_id").toInt(), 30);
    const QJsonArray payload = frame.value("payload").toArray();
    ASSERT_EQ(payload.size(), 1);
    const std::vector<DecodedStringField> decoded =
        pythonDecodeStringFields({payload[0].toString().toStdString()});
    ASSERT_EQ(decoded.size(), 1u);
    ASSERT_TRUE(decoded[0].ok) << decoded[0].error;
    const std::string path = decoded[0].text;
    EXPECT_EQ(std::filesystem::path(path).parent_path().string(), folder);
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_EQ(readFile(path).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(exitCode(), 0);
}

TEST_F(HubProgram, UploadWhileTheHubIsGoneIsWrittenAndItsFailedAnnouncementLogged)
{
    m_home.setValue("system_log_enable", "1");
    const std::string folder = m_home.path() + "/sync/Screenshots";
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    m_home.setValue("screenshot_folder_location", folder);
    // Absent at start, there a moment later, then gone.
    StandInHub::Options absent;
    absent.listen = false;
    ASSERT_NO_FATAL_FAILURE(startHub(absent));
    ASSERT_NO_FATAL_FAILURE(openEditingWindow());
    m_hub->listen();
    ASSERT_FALSE(waitForRegistration().isEmpty());
    m_hub.reset();

    ASSERT_NO_FATAL_FAILURE(clickUpload());
    EXPECT_EQ(exitCode(), 0);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        written.push_back(entry.path().string());
    ASSERT_EQ(written.size(), 1u);
    const std::string out = m_program->output();
    EXPECT_NE(out.find("Failed to announce the uploaded image to the hub:  \"" + written[0] + "\""),
              std::string::npos)
        << out;
}

// A stand-in xdg-open first on PATH that records its environment ("env"), says something
// on its standard output and error, and leaves a child running in the background (as an
// opener that hands over to a browser does). The child is ended with the object.
class RecordingOpener {
public:
    RecordingOpener()
    {
        std::ofstream(m_bin.file("xdg-open"))
            << "#!/bin/sh\n"
               "echo $$ > '"
            << m_bin.file("group") << "'\n"
            << "echo 'opener on standard output'\n"
               "echo 'opener on standard error' >&2\n"
               "sleep 600 &\n"
               "env > '"
            << m_bin.file("environment.part") << "'\nmv '" << m_bin.file("environment.part")
            << "' '" << environmentFile() << "'\n";
        std::filesystem::permissions(m_bin.file("xdg-open"), std::filesystem::perms::owner_all);
    }
    ~RecordingOpener()
    {
        pid_t group = 0;
        if (std::ifstream(m_bin.file("group")) >> group && group > 0)
            ::kill(-group, SIGKILL);
    }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    std::string path() const { return m_bin.path() + ":" + std::getenv("PATH"); }
    std::string environmentFile() const { return m_bin.file("environment"); }

    // The opener's environment, one "NAME=value" per entry, once it has run.
    std::set<std::string> environment() const
    {
        waitUntil([&] { return std::filesystem::exists(environmentFile()); }, 15s);
        const std::vector<std::string> lines = tqtest::splitLines(readFile(environmentFile()));
        return std::set<std::string>(lines.begin(), lines.end());
    }

private:
    TempDir m_bin;
};

bool hasVariable(const std::set<std::string>& environment, const std::string& name)
{
    return std::any_of(environment.begin(), environment.end(),
                       [&](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
}

// The folder opener started after an upload gets the user's environment, not the one the
// program changed for its own start-up (Qt's scaling off, the session bus's autolaunch
// disabled), and none of the program's standard streams: a reader of the program's output
// sees its end when the program exits, though the opener's child lives on.
TEST_F(HubProgram, TheFolderOpenerGetsTheUsersEnvironmentAndNotTheProgramsOutput)
{
    const std::string folder = m_home.path() + "/sync/Screenshots";
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    m_home.setValue("screenshot_folder_location", folder);
    const RecordingOpener opener;
    // No session bus: the program points the bus address at "disabled:" for itself.
    const TempDir runtime;
    const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtime.path());
    const ScopedEnv highDpi("QT_ENABLE_HIGHDPI_SCALING", std::nullopt);
    ASSERT_NO_FATAL_FAILURE(startHub());

    // cat reads the program's standard output to a file and ends at its end.
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const std::string output = m_dir.filePath("output").toStdString();
    ProcessOptions reading;
    reading.stdinFd = pipeFds[0];
    reading.stdoutPath = output;
    ChildProcess reader({"cat"}, reading);
    ::close(pipeFds[0]);
    ASSERT_TRUE(reader.started());
    m_window = std::make_unique<ColourWindow>(kCaptured);
    startProgram(pipeFds[1], {{"PATH", opener.path()}, {"QT_SCALE_FACTOR", "1.5"}});
    ::close(pipeFds[1]);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(selectAndCapture());
    ASSERT_FALSE(waitForRegistration().isEmpty());
    ASSERT_NO_FATAL_FAILURE(clickUpload());
    EXPECT_EQ(exitCode(), 0);

    const std::set<std::string> environment = opener.environment();
    ASSERT_FALSE(environment.empty()) << "the opener did not run";
    EXPECT_EQ(environment.count("QT_SCALE_FACTOR=1.5"), 1u);
    EXPECT_FALSE(hasVariable(environment, "DBUS_SESSION_BUS_ADDRESS"));
    EXPECT_FALSE(hasVariable(environment, "QT_ENABLE_HIGHDPI_SCALING"));
    EXPECT_EQ(environment.count("XDG_RUNTIME_DIR=" + runtime.path()), 1u);

    EXPECT_EQ(reader.waitForExit(15s), 0) << "the program's output did not end with it";
    EXPECT_EQ(readFile(output).find("opener on standard output"), std::string::npos);
    EXPECT_EQ(m_program->errors().find("opener on standard error"), std::string::npos);
}

// Qt's "-display" option names the display the program runs on: an image copied there
// stays on that display's clipboard after exit, and the display DISPLAY names is left
// alone. Read back with xclip on each display.
TEST_F(HubProgram, ACopiedImageStaysOnTheClipboardOfTheDisplayTheProgramRunsOn)
{
    const std::string named = m_server->display();
    const XServer other("320x240x24");
    const std::string otherDisplay = other.display();
    // Input and the checks go to the named display; the program's DISPLAY is the other.
    const ScopedEnv watched("DISPLAY", named);
    ASSERT_NO_FATAL_FAILURE(startHub());
    m_window = std::make_unique<ColourWindow>(kCaptured);
    ASSERT_NO_FATAL_FAILURE(startProgram(-1, {{"DISPLAY", otherDisplay}}, {"-display", named}));
    ASSERT_NO_FATAL_FAILURE(selectAndCapture());
    ASSERT_FALSE(waitForRegistration().isEmpty());
    ASSERT_NO_FATAL_FAILURE(clickActionButton(kCopyButton));
    const auto targets = [](const std::string& display) {
        return runProcess(
                   {"xclip", "-display", display, "-selection", "clipboard", "-t", "TARGETS", "-o"})
            .out;
    };
    ASSERT_TRUE(
        waitUntil([&] { return targets(named).find("image/png") != std::string::npos; }, 10s))
        << "nothing copied";
    ASSERT_NO_FATAL_FAILURE(clickActionButton(kCloseButton));
    EXPECT_EQ(exitCode(), 0);
    m_program.reset();

    const std::string png =
        runProcess({"xclip", "-display", named, "-selection", "clipboard", "-t", "image/png", "-o"})
            .out;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8))
        << "the image went with the program";
    EXPECT_EQ(targets(otherDisplay).find("image/png"), std::string::npos)
        << "the image went to DISPLAY's clipboard";
}

// One block of the system-state log, its twelve lines.
std::vector<std::vector<std::string>> stateBlocks(const std::string& text)
{
    std::vector<std::vector<std::string>> blocks;
    for (std::string line : tqtest::splitLines(text)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find("START SYSTEM STATE LOG") != std::string::npos)
            blocks.emplace_back();
        if (!blocks.empty())
            blocks.back().push_back(line);
    }
    return blocks;
}

TEST_F(HubProgram, StateDumpRequestsAppendTheEditingWindowsStateWhileItIsOpen)
{
    m_home.setValue("screenshot_selectedcolor", "0,255,0");
    ASSERT_NO_FATAL_FAILURE(startHub());
    m_window = std::make_unique<ColourWindow>(kCaptured);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_FALSE(waitForRegistration().isEmpty());
    const std::string stateFile = m_storage + "/screenshotSystemState.txt";

    // Only the overlay: the request has no effect (it is handled long before the editing
    // window below opens, and no block of it shows up later).
    EXPECT_EQ(inject(400, QJsonArray{QJsonObject{{"i32", 2}}}).value("token").toInt(-1), 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(std::filesystem::exists(stateFile));

    ASSERT_NO_FATAL_FAILURE(selectAndCapture());
    ASSERT_EQ(runProcess({"xdotool", "mousemove", "500", "420"}).exitCode, 0);
    const std::string location = runProcess({"xdotool", "getmouselocation", "--shell"}).out;
    const auto value = [&](const std::string& name) {
        const std::size_t at = location.find(name + "=");
        return at == std::string::npos ? -1 : std::stoi(location.substr(at + name.size() + 1));
    };
    const std::string mouseLine =
        "Current mouse global position(x,y): " + std::to_string(value("X")) + ", " +
        std::to_string(value("Y"));

    // The toolbars drop down in steps: wait until they have their final size.
    QRect previous;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QRect now = findToolbars() ? m_editing.actionToolbar : QRect();
            const bool settled = now.isValid() && now == previous;
            previous = now;
            return settled;
        },
        10s, 300ms));
    // Brief, full and silent requests each append one block; other details nothing.
    for (int detail : {1, 2, 0, 3, -1})
        EXPECT_EQ(inject(400, QJsonArray{QJsonObject{{"i32", detail}}}).value("token").toInt(-1),
                  0);
    std::vector<std::vector<std::string>> blocks;
    EXPECT_TRUE(waitUntil(
        [&] {
            blocks = stateBlocks(readFile(stateFile));
            return blocks.size() >= 3;
        },
        10s));
    ASSERT_TRUE(findToolbars());
    const QRect editToolbar = m_editing.editToolbar;
    const QRect actionToolbar = m_editing.actionToolbar;
    ASSERT_EQ(blocks.size(), 3u) << readFile(stateFile);
    const auto pair = [](int a, int b) { return std::to_string(a) + ", " + std::to_string(b); };
    for (const auto& block : blocks) {
        ASSERT_EQ(block.size(), 12u);
        EXPECT_EQ(block[0], std::string(31, '-') + "START SYSTEM STATE LOG" + std::string(35, '-'));
        EXPECT_EQ(block[1].rfind("Log Date and Time: ", 0), 0u);
        EXPECT_EQ(block[2], std::string(88, '-'));
        EXPECT_EQ(block[3], "Screenshot is currently in window captured mode! ");
        EXPECT_EQ(block[4], "Current selected color is r,g,b: 0,255,0");
        EXPECT_EQ(block[5].rfind("Screenshot action tool is at EDIT_MODE_", 0), 0u);
        EXPECT_EQ(block[6], mouseLine);
        EXPECT_EQ(block[7], "Current edit tool bar window position(x,y): " +
                                pair(editToolbar.x(), editToolbar.y()));
        EXPECT_EQ(block[8], "Current edit tool bar window dimension(w,h): " +
                                pair(editToolbar.width(), editToolbar.height()));
        EXPECT_EQ(block[9], "Current action tool bar window position(x,y): " +
                                pair(actionToolbar.x(), actionToolbar.y()));
        EXPECT_EQ(block[10], "Current action tool bar window dimension(w,h): " +
                                 pair(actionToolbar.width(), actionToolbar.height()));
        EXPECT_EQ(block[11], std::string(31, '-') + "END SYSTEM STATE LOG" + std::string(35, '-'));
    }
    // The file's line ends are carriage return and line feed.
    const std::string text = readFile(stateFile);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 36);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 36);

    EXPECT_EQ(inject(1, QJsonArray{}).value("token").toInt(-1), 0);
    EXPECT_EQ(exitCode(), 0);
}

// ---- a broken pipe, a quitting hub link, a missing hub -------------------------------

struct ClosedOutput {
    const char* name;
    const char* systemLog;  // "system_log_enable"
    bool readerTakesCheckIn;  // head -c 3 reads the first check-in, else nobody reads at all
};

TEST_F(HubProgram, AStandardOutputWithoutAReaderIsLoggedOnceAndTheProgramGoesOn)
{
    const ClosedOutput cases[] = {
        {"headTakesTheFirstCheckIn", "0", true},
        {"closedFromTheStartWithConsoleLog", "1", false},
    };
    // A check-in every second: "check_in_time" 1, raised to half of "checkin_cutoff" 2.
    m_home.setValue("check_in_time", "1");
    m_home.setValue("checkin_cutoff", "2");
    for (const ClosedOutput& c : cases) {
        SCOPED_TRACE(c.name);
        m_home.setValue("system_log_enable", c.systemLog);
        ASSERT_NO_FATAL_FAILURE(startHub());
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        const std::string headOut = m_dir.filePath("head-out").toStdString();
        std::unique_ptr<ChildProcess> head;
        if (c.readerTakesCheckIn) {
            ProcessOptions reader;
            reader.stdinFd = pipeFds[0];
            reader.stdoutPath = headOut;
            head =
                std::make_unique<ChildProcess>(std::vector<std::string>{"head", "-c", "3"}, reader);
            ASSERT_TRUE(head->started());
        }
        ::close(pipeFds[0]);
        startProgram(pipeFds[1]);
        ::close(pipeFds[1]);
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(waitForRegistration().isEmpty());
        if (head) {
            EXPECT_EQ(head->waitForExit(15s), 0);
            EXPECT_EQ(readFile(headOut), "\x06\r\n");
        }
        // Several check-ins (and, with the console log, many lines) fail meanwhile.
        EXPECT_GE(m_hub->waitFrames(4, 2012, 0, 30000).size(), 4);
        ASSERT_TRUE(m_program->isRunning()) << m_program->errors();
        const int since = static_cast<int>(m_hub->frames().size());
        EXPECT_EQ(
            m_hub->command(QJsonObject{{"cmd", "ping"}, {"node", 30}}).value("token").toInt(-1), 0);
        EXPECT_EQ(m_hub->waitFrames(1, 7, since, 10000).size(), 1);
        EXPECT_GE(m_hub->frames(2012).size(), 4);

        const std::vector<std::string> texts = ringDumpTexts();
        EXPECT_EQ(countContaining(texts, "Writing to standard output failed: Broken pipe"), 1u);
        key("Escape");
        EXPECT_EQ(exitCode(), 0);
        m_program.reset();
        m_hub.reset();
    }
}

// The number of runs per way of quitting: TQ_QUIT_RUNS, a few by default so that the
// suite stays quick; a stress run sets 50.
int quitRuns()
{
    const char* runs = std::getenv("TQ_QUIT_RUNS");
    return runs && std::atoi(runs) > 0 ? std::atoi(runs) : 3;
}

TEST_F(HubProgram, PingsAsFastAsTheHubCanWhileTheProgramQuitsLeaveItsExitCodeZero)
{
    const int runs = quitRuns();
    for (const bool byNotice : {true, false}) {
        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE(std::string(byNotice ? "shutdown notice" : "Escape") + ", run " +
                         std::to_string(run));
            ASSERT_NO_FATAL_FAILURE(startHub());
            ASSERT_NO_FATAL_FAILURE(startProgram());
            ASSERT_FALSE(waitForRegistration().isEmpty());
            m_hub->command(QJsonObject{{"cmd", "flood"}, {"port", m_programPort}, {"dest_id", 30}});
            // The answers are coming back when the program is asked to go.
            ASSERT_GE(m_hub->waitFrames(3, 7, 0, 10000).size(), 3);
            if (byNotice)
                EXPECT_EQ(inject(1, QJsonArray{}).value("token").toInt(-1), 0);
            else
                key("Escape");
            EXPECT_EQ(exitCode(), 0) << m_program->errors();
            m_hub->command(QJsonObject{{"cmd", "stop_flood"}});
            EXPECT_EQ(m_hub->frames(3).size(), 1) << "unregistered once";
            m_program.reset();
            m_hub.reset();
        }
    }
}

TEST_F(HubProgram, AMinuteWithoutAHubLeavesTheStartUpLinesInTheRingAndCountsTheRetries)
{
    m_home.setValue("system_log_enable", "1");
    StandInHub::Options absent;
    absent.listen = false;
    ASSERT_NO_FATAL_FAILURE(startHub(absent));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(
        waitUntil([&] { return m_program->output().find(kNoHubLine) != std::string::npos; }, 20s));
    std::this_thread::sleep_until(start + 62s);
    ASSERT_TRUE(m_program->isRunning());

    const std::vector<std::string> texts = ringDumpTexts();
    // Lines of the start-up, long before the registration gave up waiting.
    EXPECT_EQ(countContaining(texts, "Warning: getCheckInTimeInSeconds() returned "), 1u);
    EXPECT_EQ(countContaining(texts, kNoHubLine), 1u);
    const std::string refused =
        "ZadIdirovadovadiVir: Could not connect to " + std::to_string(m_hubPort);
    // The first failure, and after a minute the same text with its count.
    EXPECT_EQ(countContaining(texts, refused), 2u);
    const std::string countedSuffix = " times)";
    const std::string countedMark = " (repeated ";
    const auto withCount = std::find_if(texts.begin(), texts.end(), [&](const std::string& t) {
        return t.find(refused) != std::string::npos && t.find(countedMark) != std::string::npos &&
               t.size() > countedSuffix.size() &&
               t.compare(t.size() - countedSuffix.size(), countedSuffix.size(), countedSuffix) == 0;
    });
    ASSERT_NE(withCount, texts.end());
    const std::size_t number = withCount->rfind(countedMark) + countedMark.size();
    // A registration attempt every 50 ms or so, each of six refused connects.
    EXPECT_GT(std::stoi(withCount->substr(number)), 500) << *withCount;

    // When the hub comes, the change is logged.
    m_hub->listen();
    ASSERT_FALSE(waitForRegistration().isEmpty());
    EXPECT_TRUE(waitUntil(
        [&] {
            return m_program->output().find("ZadIdirovadovadiVir: Delivered again after ") !=
                   std::string::npos;
        },
        10s));
    key("Escape");
    EXPECT_EQ(exitCode(), 0);
}

// A hub link that cannot be created (no IPv4 listener can be bound) ends the program
// with exit code 1 before any event loop runs, and the ring goes into a report.
TEST_F(HubProgram, AHubLinkThatCannotBeCreatedEndsTheProgramWithOneAndAReport)
{
    m_home.setValue("system_log_enable", "1");
    ASSERT_NO_FATAL_FAILURE(startHub());
    {
        // Only for this child: the tools the test runs later bind as usual.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string savedAsan = asan ? asan : "";
        // The preloaded library comes before a sanitizer's runtime.
        launchProgram(-1, {{"LD_PRELOAD", TQ_FAIL_INET_BIND},
                           {"ASAN_OPTIONS", savedAsan + (savedAsan.empty() ? "" : ":") +
                                                "verify_asan_link_order=0"}});
    }
    EXPECT_EQ(m_program->waitForExit(30s), 1) << m_program->errors();
    // Nothing was sent: no registration, no unregistration.
    EXPECT_TRUE(m_hub->frames().isEmpty());
    const std::string out = m_program->output();
    EXPECT_NE(out.find("Exception:  Failure to create communication object. Error: 1"),
              std::string::npos)
        << out;

    std::vector<std::string> reports;
    for (const auto& entry : std::filesystem::directory_iterator(m_storage)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("tq_screenshot", 0) == 0 && entry.path().extension() == ".log")
            reports.push_back(entry.path().string());
    }
    ASSERT_EQ(reports.size(), 1u);
    const std::string report = readFile(reports[0]);
    EXPECT_NE(report.find("dumpCircularBuffer called."), std::string::npos) << report;
    // The ring's lines are in it, the failure among them.
    EXPECT_NE(report.find("Failure to create communication object. Error: 1"), std::string::npos)
        << report;
}

// 1,100 idle connections from the same user to the program's listener, started with the
// soft descriptor limit at 1,024: the program keeps only a bounded number of them open
// (closing those idle longest), the capture opens the editing window and the hub's
// shutdown notice ends the program with 0. With a hard limit above the soft one the
// program raises the soft limit to it; with both at 1,024 the bound alone keeps it going.
TEST_F(HubProgram, ElevenHundredIdleConnectionsLeaveTheCaptureAndTheShutdownNoticeWorking)
{
    constexpr int kConnections = 1100;
    // The listener keeps at most 64 incoming connections open.
    constexpr int kClosedAtLeast = kConnections - 64;
    ASSERT_NO_FATAL_FAILURE(startHub());
    m_window = std::make_unique<ColourWindow>(kCaptured);
    // A hard limit above 1,024 that this user may give (root may give any).
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    const std::string above =
        std::to_string(geteuid() == 0 ? 4096 : std::min<rlim_t>(4096, own.rlim_max));
    for (const std::string& hard : {std::string("1024"), above}) {
        SCOPED_TRACE("hard limit " + hard);
        const int since = m_hub->frames().size();
        // prlimit sets the limits and then runs the program in its own process.
        ProgramUnderTest::Options options;
        options.arguments = {"--nofile=1024:" + hard, "--", kScreenshotProgram, "-p",
                             std::to_string(m_hubPort)};
        m_program = std::make_unique<ProgramUnderTest>("prlimit", options);
        m_overlayId = m_program->waitUntilShown(20s);
        ASSERT_FALSE(m_overlayId.empty()) << "no overlay:\n" << m_program->errors();
        ASSERT_FALSE(waitForRegistration(since).isEmpty());
        const auto [soft, hardSeen] = descriptorLimits(m_program->pid());
        EXPECT_EQ(soft, hard);
        EXPECT_EQ(hardSeen, hard);

        ChildProcess holder({"python3", "-c", kIdleConnectionsScript, std::to_string(m_programPort),
                             std::to_string(kConnections), std::to_string(kClosedAtLeast)});
        ASSERT_TRUE(
            waitUntil([&] { return holder.output().find("closed") != std::string::npos; }, 60s))
            << holder.output() << holder.errors() << m_program->output();
        EXPECT_TRUE(m_program->isRunning());
        EXPECT_LT(openDescriptors(m_program->pid()), 400);

        ASSERT_NO_FATAL_FAILURE(selectAndCapture());
        EXPECT_EQ(inject(1, QJsonArray{}).value("token").toInt(-1), 0);
        EXPECT_EQ(exitCode(), 0) << m_program->output();
        m_program.reset();
        m_editing = EditingWindowOnScreen();
    }
}

// A fault in a thread the program started (the hub link's Comm thread) is reported with
// the executable's frames named, and the report reads no debug information: strace,
// attached to every thread, sees no open of the executable from the signal on.
TEST_F(HubProgram, AFaultInTheCommThreadIsReportedWithNamesFromDebugInformationReadAhead)
{
    ASSERT_NO_FATAL_FAILURE(startHub());
    // The program runs under strace from its start, every thread traced.
    const std::string trace = m_dir.filePath("trace").toStdString();
    ChildProcess strace({"strace", "-f", "-e", "trace=open,openat", "-o", trace, kScreenshotProgram,
                         "-p", std::to_string(m_hubPort)});
    ASSERT_FALSE(waitForRegistration(0, 60000).isEmpty()) << strace.errors();
    pid_t program = 0;
    pid_t commThread = 0;
    const std::string children = "/proc/" + std::to_string(strace.pid()) + "/task/" +
                                 std::to_string(strace.pid()) + "/children";
    ASSERT_TRUE(waitUntil(
        [&] {
            program = std::atoi(readFile(children).c_str());
            if (program <= 0)
                return false;
            const std::string tasks = "/proc/" + std::to_string(program) + "/task";
            std::error_code error;
            for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
                if (readFile(task.path().string() + "/comm") == "Comm thread\n")
                    commThread = std::stoi(task.path().filename().string());
            }
            return commThread != 0;
        },
        20s));
    // Start-up is over (the debug information of the plugins is read after it) once the
    // check-in timer's thread is there and the overlay shows.
    ASSERT_TRUE(waitUntil(
        [&] {
            return runProcess(
                       {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program)})
                       .exitCode == 0;
        },
        30s));
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(::syscall(SYS_tgkill, program, commThread, SIGSEGV), 0);
    // strace ends as its child did, by the signal.
    EXPECT_EQ(strace.waitForExit(60s), -1);

    const std::string executable = std::filesystem::canonical(kScreenshotProgram).string();
    const std::string traced_calls = readFile(trace);
    const std::size_t fault = traced_calls.find("--- SIGSEGV");
    ASSERT_NE(fault, std::string::npos) << traced_calls;
    const std::vector<std::string> after = tqtest::splitLines(traced_calls.substr(fault));
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [&](const std::string& l) {
                                return l.find("\"" + executable + "\"") != std::string::npos;
                            }),
              0)
        << traced_calls.substr(fault);

    std::string report;
    for (const auto& entry : std::filesystem::directory_iterator(m_storage)) {
        if (entry.path().filename().string().rfind("tq_screenshot", 0) == 0)
            report = readFile(entry.path().string());
    }
    ASSERT_FALSE(report.empty());
    EXPECT_NE(report.find("Unhandled OS-generated exception!"), std::string::npos);
    // The Comm thread's frames in the executable, by function and source line.
    EXPECT_NE(report.find("boost::asio::io_context::run() (DWARF @"), std::string::npos) << report;
    EXPECT_NE(report.find("comms::service_s"), std::string::npos) << report;
}

// The tool as its package installs it: the package's files (TQ_INSTALLED_ROOT, the
// contents of the .deb unpacked), or else the build's own installation into a scratch
// root. The installed set-up command prepares the user's settings, and the installed
// launcher starts the installed program proper, which finds its styles there: a dragged
// capture is uploaded with the desktop's pixels and announced to the hub.
TEST_F(HubProgram, InstalledLayoutCapturesUploadsAndTellsTheHub)
{
    std::string root = std::getenv("TQ_INSTALLED_ROOT") ? std::getenv("TQ_INSTALLED_ROOT") : "";
    while (!root.empty() && root.back() == '/')  // "/": the package installed on this system
        root.pop_back();
    if (!std::getenv("TQ_INSTALLED_ROOT")) {
        root = m_dir.filePath("installed").toStdString();
        const ProcessResult installed = runProcess(
            {"cmake", "--install", TQ_BINARY_DIR, "--prefix", "/usr"}, {{"DESTDIR", root}});
        ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    }
    const std::string share = root + "/usr/share/tq-screenshot";
    m_home.removeValue("Location");
    const ProcessResult setup = runProcess({root + "/usr/bin/tq-screenshot-setup-user"});
    ASSERT_EQ(setup.exitCode, 0) << setup.out << setup.err;
    const ProcessResult location =
        runProcess({root + "/usr/bin/tq_regtool", "get",
                    "HKEY_CURRENT_USER\\Software\\Brindle\\Zovodev", "Location"});
    EXPECT_EQ(location.out, std::filesystem::canonical(share).string() + "\n") << location.err;
    const std::string screenshots = m_home.path() + "/Zovodev/Screenshots";
    m_home.setValue("screenshot_folder_location", screenshots);
    ASSERT_TRUE(std::filesystem::create_directories(screenshots));

    m_launcher = root + "/usr/bin/tq_screenshot";
    m_window = std::make_unique<ColourWindow>(kCaptured);
    const std::string reference = m_dir.filePath("reference.png").toStdString();
    const std::string area = std::to_string(kCaptured.width()) + "x" +
                             std::to_string(kCaptured.height()) + "+" +
                             std::to_string(kCaptured.x()) + "+" + std::to_string(kCaptured.y());
    ASSERT_TRUE(captureScreen(reference, area));
    ASSERT_NO_FATAL_FAILURE(startHub());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_EQ(std::filesystem::canonical("/proc/" + std::to_string(m_program->pid()) + "/exe"),
              std::filesystem::canonical(root + "/usr/libexec/tq-screenshot/tq_screenshot"));
    ASSERT_NO_FATAL_FAILURE(selectAndCapture(true));
    ASSERT_FALSE(waitForRegistration().isEmpty());
    ASSERT_NO_FATAL_FAILURE(clickUpload());

    const QJsonArray announcements = m_hub->waitFrames(1, 410, 0, 15000);
    ASSERT_EQ(announcements.size(), 1) << m_program->output();
    const QJsonArray payload = announcements[0].toObject().value("payload").toArray();
    ASSERT_EQ(payload.size(), 1);
    const std::vector<DecodedStringField> decoded =
        pythonDecodeStringFields({payload[0].toString().toStdString()});
    ASSERT_EQ(decoded.size(), 1u);
    ASSERT_TRUE(decoded[0].ok) << decoded[0].error;
    EXPECT_EQ(std::filesystem::path(decoded[0].text).parent_path().string(), screenshots);
    EXPECT_EQ(differingPixels(decoded[0].text, reference), 0);
    EXPECT_EQ(exitCode(), 0);
}

// ---- a missing home ------------------------------------------------------------------

// HOME unset, empty or relative (USERPROFILE unset): the program's home is the password
// database's, here the sandbox (the program runs in a mount namespace of its own whose
// /etc/passwd gives its user that home). The capture is uploaded and nothing that came of
// the missing home is stored; the next run, HOME set again, uploads as well and stores the
// hidden folder of that absolute home.
struct MissingHomeCase {
    const char* name;
    std::optional<std::string> home;
};

void PrintTo(const MissingHomeCase& c, std::ostream* os)
{
    *os << c.name;
}

const MissingHomeCase kMissingHomes[] = {
    {"home_unset", std::nullopt},
    {"home_empty", ""},
    {"home_relative", "relative/home"},
};

class HubProgramMissingHome : public HubProgram,
                              public ::testing::WithParamInterface<MissingHomeCase> {
protected:
    // Captures the window and uploads it; the program ends with 0 and the folder holds one
    // more PNG.
    void captureAndUpload(const std::string& folder)
    {
        const auto count = [&] {
            return std::distance(std::filesystem::directory_iterator(folder),
                                 std::filesystem::directory_iterator());
        };
        const auto before = count();
        ASSERT_NO_FATAL_FAILURE(openEditingWindow());
        ASSERT_NO_FATAL_FAILURE(clickUpload());
        EXPECT_EQ(exitCode(), 0) << m_program->output();
        EXPECT_EQ(count(), before + 1) << m_program->output();
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(readFile(entry.path().string()).substr(0, 8),
                      std::string("\x89PNG\r\n\x1a\n", 8));
        m_program.reset();
        m_window.reset();
    }

    // The stored "storage_hidden_location", by the registry tool; nothing when unset.
    std::optional<std::string> storedHiddenLocation()
    {
        const ProcessResult read = runProcess({TQ_BINARY_DIR "/src/platform/tq_regtool", "get",
                                               "HKEY_CURRENT_USER\\Software\\Brindle\\Zovodev",
                                               "storage_hidden_location"});
        if (read.exitCode != 0)
            return std::nullopt;
        std::string text = read.out;
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
};

TEST_P(HubProgramMissingHome, UploadsAndStoresOnlyTheHiddenFolderOfAnAbsoluteHome)
{
    const MissingHomeCase& c = GetParam();
    m_home.removeValue("storage_hidden_location");
    const std::string folder = m_home.path() + "/sync/Screenshots";
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    m_home.setValue("screenshot_folder_location", folder);
    ASSERT_NO_FATAL_FAILURE(startHub());
    const std::string workingFolder = std::filesystem::current_path().string();
    {
        // The program's user, as its namespace sees it (root), has the sandbox as home.
        const std::string passwd = m_dir.filePath("passwd").toStdString();
        std::ofstream(passwd) << "root:x:0:0:root:" << m_home.home() << ":/bin/sh\n";
        m_wrapper = {"unshare", "--mount", "--map-root-user",
                     "sh",      "-c",      "mount --bind \"$0\" /etc/passwd && exec \"$@\"",
                     passwd};
        const ScopedEnv home("HOME", c.home);
        const ScopedEnv profile("USERPROFILE", std::nullopt);
        ASSERT_NO_FATAL_FAILURE(captureAndUpload(folder));
    }
    EXPECT_EQ(storedHiddenLocation(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(workingFolder + "/.brindle"));
    EXPECT_TRUE(std::filesystem::is_directory(m_home.home() + "/.brindle"));

    m_wrapper.clear();
    ASSERT_NO_FATAL_FAILURE(captureAndUpload(folder));
    EXPECT_EQ(storedHiddenLocation(), m_home.home() + "/.brindle");
}

INSTANTIATE_TEST_SUITE_P(Homes, HubProgramMissingHome, ::testing::ValuesIn(kMissingHomes),
                         [](const auto& info) { return std::string(info.param.name); });
