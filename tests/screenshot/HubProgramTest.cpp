// The real tq_screenshot beside the stand-in hub (tests/comms/stand_in_hub.py), each case
// on an Xvfb of its own: registration, the check-in bytes and frames, the shutdown
// notice, the log-mode messages as the ring dump shows them (decrypted with the openssl
// command), payloads that do not decode, and a hub that is absent, comes late, goes away
// or never answers.

#include "comms/StandInHub.h"
#include "screenshot/widgets/TempHome.h"
#include "screenshot/widgets/TestProcess.h"
#include "screenshot/widgets/XvfbServer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace std::chrono_literals;

const char kProgram[] = TQ_BINARY_DIR "/src/screenshot/tq_screenshot";
const char kSender[] = TQ_BINARY_DIR "/tests/screenshot/tq_send_window_message";
// The log key of these tests: 16 characters, as the deployment supplies one.
const char kLogKey[] = "TestLogKey-0123X";
const char kNoHubLine[] = "This program requires the hub running. Please start the hub before running.";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

class HubProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = std::make_unique<XvfbServer>("640x480x24");
        m_storage = m_home.path() + "/storage";
        m_home.setSetting("storage_hidden_location", m_storage);
        m_home.setSetting("log_encryption_key", kLogKey);
    }

    void TearDown() override
    {
        m_program.reset();
        m_hub.reset();
        m_server.reset();
    }

    void startHub(const StandInHub::Options& options = StandInHub::Options())
    {
        m_hub = std::make_unique<StandInHub>(options);
        m_hubPort = m_hub->port();
    }

    // Starts the program with "-p" and the hub's port and waits for its overlay.
    void startProgram()
    {
        m_stdout = m_dir.filePath("stdout").toStdString();
        m_stderr = m_dir.filePath("stderr").toStdString();
        m_program = std::make_unique<TestProcess>(
            std::vector<std::string>{kProgram, "-p", std::to_string(m_hubPort)}, m_stdout, m_stderr);
        const std::string pid = std::to_string(m_program->pid());
        const bool shown = waitUntil(
            [&] {
                const ToolResult found = runTool({"xdotool", "search", "--onlyvisible", "--pid", pid});
                if (found.exitCode != 0)
                    return !m_program->isRunning();
                m_overlayId = found.output.substr(0, found.output.find('\n'));
                return true;
            },
            20s);
        ASSERT_TRUE(shown && m_program->isRunning()) << "no overlay:\n" << readFile(m_stderr);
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
        return m_hub->inject(QJsonObject{
            {"port", m_programPort}, {"type", type}, {"dest_id", 30}, {"src_id", 22}, {"payload", payload}});
    }

    void key(const std::string& name)
    {
        ASSERT_EQ(runTool({"xdotool", "key", name}).exitCode, 0);
    }

    std::optional<int> exitCode() { return m_program->waitForExit(15s); }

    std::string dumpFile() const { return m_storage + "/dialogsEngine_circularbuffer_debug_log.txt"; }

    // Asks for a ring dump and returns the entries it appended.
    std::vector<std::string> ringDump()
    {
        const std::size_t before = lines(readFile(dumpFile())).size();
        if (runTool({kSender, m_overlayId, "0x84E8"}).exitCode != 0)
            return {};
        std::vector<std::string> all;
        waitUntil(
            [&] {
                all = lines(readFile(dumpFile()));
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
        const ToolResult plain = runTool(
            {"openssl", "enc", "-d", "-aes-128-cbc", "-K", hexKey, "-iv", hexKey, "-base64", "-A", "-in", file});
        return plain.exitCode == 0 ? plain.output : std::string();
    }

    TempHome m_home;
    QTemporaryDir m_dir;
    std::string m_storage;
    std::unique_ptr<XvfbServer> m_server;
    std::unique_ptr<StandInHub> m_hub;
    std::uint16_t m_hubPort = 0;
    int m_programPort = 0;
    std::unique_ptr<TestProcess> m_program;
    std::string m_stdout;
    std::string m_stderr;
    std::string m_overlayId;
};

}  // namespace

TEST_F(HubProgram, RegistersChecksInAndEndsOnTheShutdownNotice)
{
    // A check-in every second: "check_in_time" 1, raised to half of "checkin_cutoff" 2.
    m_home.setSetting("check_in_time", "1");
    m_home.setSetting("checkin_cutoff", "2");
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
    const double gap = checkIns[1].toObject().value("t").toDouble() - checkIns[0].toObject().value("t").toDouble();
    EXPECT_GT(gap, 0.8);
    EXPECT_LT(gap, 3.0);

    EXPECT_EQ(inject(1, QJsonArray{}).value("token").toInt(-1), 0);
    EXPECT_EQ(exitCode(), 0);
    // It unregistered on the way out.
    EXPECT_EQ(m_hub->frames(3).size(), 1);
    // Standard output holds the check-ins and nothing else: 06 0D 0A each.
    const QByteArray out = QByteArray::fromStdString(readFile(m_stdout));
    ASSERT_GE(out.size(), 6);
    EXPECT_EQ(out.size() % 3, 0);
    EXPECT_EQ(out, QByteArray("\x06\r\n").repeated(out.size() / 3)) << out.toHex().toStdString();
}

TEST_F(HubProgram, WithoutAHubItStartsAndRegistersWhenTheHubComesAndAgainAfterARestart)
{
    // Log lines on the console (standard output) and plain in the ring.
    m_home.setSetting("system_log_enable", "1");
    StandInHub::Options absent;
    absent.listen = false;
    ASSERT_NO_FATAL_FAILURE(startHub(absent));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_TRUE(waitUntil([&] { return readFile(m_stdout).find(kNoHubLine) != std::string::npos; }, 15s))
        << readFile(m_stdout);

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
    m_home.setSetting("system_log_enable", "1");
    ASSERT_NO_FATAL_FAILURE(startHub());
    m_hub->setMode("no_token");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(waitUntil([&] { return readFile(m_stdout).find(kNoHubLine) != std::string::npos; }, 20s));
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
        EXPECT_EQ(inject(306, QJsonArray{QJsonObject{{"string", "0,128,255"}}, QJsonObject{{"string", tool}}})
                      .value("token")
                      .toInt(-1),
                  0);
    };
    const auto plainCount = [](const std::vector<std::string>& entries, const std::string& text) {
        return std::count_if(entries.begin(), entries.end(),
                             [&](const std::string& e) { return e.find(text) != std::string::npos; });
    };
    const auto decryptedCount = [&](const std::vector<std::string>& entries, const std::string& text) {
        int n = 0;
        for (const std::string& entry : entries)
            n += decrypt(entry).find(text) != std::string::npos ? 1 : 0;
        return n;
    };

    // "Encrypt None": what is logged afterwards is plain.
    EXPECT_EQ(inject(47, QJsonArray{QJsonObject{{"i32", 2}}}).value("token").toInt(-1), 0);
    settings("plain-tool");
    std::vector<std::string> dump = ringDump();
    ASSERT_FALSE(dump.empty());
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
    EXPECT_EQ(plainCount(dump, "secret-tool"), 0);
    EXPECT_EQ(plainCount(dump, "still-secret"), 0);
    EXPECT_EQ(decryptedCount(dump, "\"tool: secret-tool\""), 1);
    EXPECT_EQ(decryptedCount(dump, "\"tool: still-secret\""), 1);
    EXPECT_EQ(decryptedCount(dump, "Std Exception:  unhandled mode: 7"), 1);
    // The line naming the mode is written before the switch.
    EXPECT_EQ(plainCount(dump, "Received Encrypt Mode:  Encrypt All"), 1);

    // "DefaultEncrypted" with the console log off: encrypted too.
    EXPECT_EQ(inject(47, QJsonArray{QJsonObject{{"i32", 2}}}).value("token").toInt(-1), 0);
    EXPECT_EQ(inject(47, QJsonArray{QJsonObject{{"i32", 0}}}).value("token").toInt(-1), 0);
    settings("default-tool");
    dump = ringDump();
    EXPECT_EQ(plainCount(dump, "Received Encrypt Mode:  DefaultEncrypted"), 1);
    EXPECT_EQ(plainCount(dump, "default-tool"), 0);
    EXPECT_EQ(decryptedCount(dump, "\"tool: default-tool\""), 1);

    key("Escape");
    EXPECT_EQ(exitCode(), 0);
}

struct BadInjection {
    const char* name;
    QJsonObject request;  // without "port"
    bool answered;        // a token comes back (a frame that does not parse gets none)
};

void PrintTo(const BadInjection& c, std::ostream* os)
{
    *os << c.name;
}

TEST_F(HubProgram, MalformedPayloadsLeaveTheProgramServing)
{
    m_home.setSetting("system_log_enable", "1");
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
         {{"type", 306}, {"payload", payload({{{"hex", "03000000616278335de166"}}, {{"string", "arrow"}}})}},
         true},
        {"settingsHugeLength",
         {{"type", 306}, {"payload", payload({{{"hex", "f0ffffff616263c617d2c3"}}, {{"string", "arrow"}}})}},
         true},
        {"shortNotice", {{"type", 10}, {"payload", payload({{{"u32", 22}}})}}, true},
        {"headerOfSixParts",
         {{"type", 47},
          {"header_parts", QJsonArray{"1e000000", "0000", "16000000", "0000", "2f000000", "01000000"}}},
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
        [&] { return readFile(m_stdout).find("Received Encrypt Mode:  Encrypt None") != std::string::npos; }, 10s));
    EXPECT_EQ(inject(1, QJsonArray{}).value("token").toInt(-1), 0);
    EXPECT_EQ(exitCode(), 0) << readFile(m_stdout);
}
