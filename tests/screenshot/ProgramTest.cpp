// The real tq_screenshot program on an Xvfb of its own: what the overlay shows (checked
// pixel by pixel against ImageMagick's import of the desktop taken before the program
// started), how the program ends, and the dump of its recent log lines on the window
// message 0x84E8.
#include "support/ChildProcess.h"
#include "support/ColourWindow.h"
#include "support/FileText.h"
#include "support/OverlayCheck.h"
#include "support/ProgramUnderTest.h"
#include "support/RgbImage.h"
#include "support/ScopedEnv.h"
#include "support/SettingsSandbox.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "support/XConnection.h"
#include "support/XInput.h"
#include "support/XServer.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <poll.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace tqtest;

namespace {

using namespace std::chrono_literals;

// Run with the window id and the message number as its arguments. The ring dump test gives the
// number once as 0x84E8 and once as 34024, the same value in decimal.
const char kSender[] = TQ_BINARY_DIR "/tests/screenshot/tq_send_window_message";
// Compared for exact equality with captured pixels, so it only works on a screen deep enough to
// show it unrounded, such as the 24-bit ones used here.
const Rgb kSelectionBlue{69, 213, 248};

std::string str(int value)
{
    return std::to_string(value);
}

class Program : public ::testing::Test {
protected:
    // The program and the coloured windows use the display, so they go before the server. Locals
    // of a test body are already gone when this runs: whatever the program still needs from them
    // must outlive it some other way.
    void TearDown() override
    {
        m_program.reset();
        m_windows.clear();
        m_server.reset();
    }

    // Has to come before the first coloured window, pointer move or program start, since all of
    // them need a display. `screen` is width x height x depth, and each entry of `setup` is one
    // command with its arguments.
    void startServer(const std::string& screen,
                     const std::vector<std::vector<std::string>>& setup = {})
    {
        XServer::Options options;
        options.screen = screen;
        options.setup = setup;
        m_server = std::make_unique<XServer>(options);
    }

    // Returns without waiting for a window, which the start-up signal cases need: they watch for
    // the overlay themselves.
    void launchProgram() { m_program = std::make_unique<ProgramUnderTest>(kScreenshotProgram); }

    // Starts the program and waits until its overlay is on screen.
    void startProgram()
    {
        launchProgram();
        m_overlayId = m_program->waitUntilShown(20s);
        // A failed ASSERT leaves only this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test body as well.
        ASSERT_FALSE(m_overlayId.empty()) << "the overlay did not appear:\n" << m_program->errors();
    }

    // The qualified name is needed: a bare xdotool would find this member and not the free
    // function. A failed command marks the test as failed, but the body goes on unless the call is
    // wrapped in ASSERT_NO_FATAL_FAILURE.
    void xdotool(const std::vector<std::string>& args) { ASSERT_TRUE(tqtest::xdotool(args)); }

    // The result can be compared with a plain int: an empty optional is unequal to 0, so a missing
    // exit code fails EXPECT_EQ(exitCode(), 0) just as a wrong one does.
    std::optional<int> exitCode() { return m_program->waitForExit(10s); }

    // Every capture goes through the same file name in the test's folder, so captures must be
    // taken one after the other.
    RgbImage captureRoot()
    {
        return RgbImage::captureRoot(m_dir.filePath("root.png").toStdString());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<XServer> m_server;
    std::vector<std::unique_ptr<ColourWindow>> m_windows;
    std::unique_ptr<ProgramUnderTest> m_program;
    // Kept as text because it is handed to the sender as a command argument. Only startProgram()
    // fills it; tests that start the program in another way leave it empty.
    std::string m_overlayId;
};

struct LayoutCase {
    const char* name;
    std::string screen;
    std::vector<std::vector<std::string>> setup;
    std::vector<QRect> windows;  // the first is hovered, the others show in grey
    // Must lie inside the first rectangle: (150, 150) is within x 100 to 419 and y 80 to 279 of
    // the first layout's hovered window.
    QPoint pointer;
};

// googletest finds this by argument lookup and prints the case's name in its messages; without it
// the struct would appear as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from Program.
class OverlayPixels : public Program, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(OverlayPixels, DesktopIsGreyAndTheHoveredWindowKeepsItsColours)
{
    const LayoutCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer(c.screen, c.setup));
    for (const QRect& rect : c.windows)
        m_windows.push_back(std::make_unique<ColourWindow>(rect));
    // Parks the pointer outside every window of both layouts, so the later move to c.pointer is a
    // real change of position made while the overlay is up.
    xdotool({"mousemove", "5", "5"});
    // Has to be taken after the windows are up and before the program starts, because the overlay
    // then covers the desktop it is compared with.
    const RgbImage reference = captureRoot();
    ASSERT_FALSE(reference.isEmpty());

    ASSERT_NO_FATAL_FAILURE(startProgram());
    xdotool({"mousemove", str(c.pointer.x()), str(c.pointer.y())});
    // Lives outside the lambda so that the messages below can report the last comparison, the one
    // that matched or the one at the timeout.
    OverlayCheck check;
    const bool matched = waitUntil(
        [&] {
            // The overlay repaints some time after the pointer moves, so each attempt takes a
            // fresh capture and compares it with the one unchanged reference.
            check = checkOverlay(reference, captureRoot(), c.windows.front(), c.pointer);
            return check.mismatches == 0;
        },
        15s, 200ms);
    EXPECT_TRUE(matched) << check.mismatches << " pixels differ, first " << check.first;
    // The wait above asks only for zero mismatches; the count of border dots is a condition of its
    // own, read from the same last comparison.
    EXPECT_GT(check.redDots, 0) << "no dotted border around the hovered window";
}

// The last argument turns each case's name into the test's suffix, as in
// Layouts/OverlayPixels.<test>/oneScreen. googletest needs these names to be unique and without
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Layouts, OverlayPixels,
    ::testing::Values(LayoutCase{"oneScreen",
                                 "640x480x24",
                                 {},
                                 {QRect(100, 80, 320, 200), QRect(300, 330, 240, 100)},
                                 QPoint(150, 150)},
                      LayoutCase{"twoMonitors",
                                 "3200x1080x24",
                                 XServer::twoMonitorSetup(false),
                                 {QRect(2000, 100, 400, 300), QRect(100, 700, 300, 200)},
                                 QPoint(2100, 200)}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(Program, EscapeWithNothingSelectedEndsWithExitCodeZero)
{
    ASSERT_NO_FATAL_FAILURE(startServer("640x480x24"));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    xdotool({"key", "Escape"});
    EXPECT_EQ(exitCode(), 0);
}

TEST_F(Program, EscapeFirstClearsTheSelection)
{
    ASSERT_NO_FATAL_FAILURE(startServer("640x480x24"));
    const QRect window(100, 80, 320, 200);
    m_windows.push_back(std::make_unique<ColourWindow>(window));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    xdotool({"mousemove", "150", "150"});
    xdotool({"click", "1"});
    // The selection's blue border, 4 pixels wide, surrounds the window.
    const auto selectionShown = [&] {
        const RgbImage shot = captureRoot();
        // QRect::bottom() is the last row inside the window: 80 + 200 - 1 = 279. The border below
        // covers rows 280 to 283, of which 282 is probed; on the left it covers columns 96 to 99,
        // of which 98 is probed.
        return shot.at(window.left() - 2, 150) == kSelectionBlue &&
               shot.at(250, window.bottom() + 3) == kSelectionBlue;
    };
    // The selection must be on screen before Escape is sent. An Escape that arrived with nothing
    // selected would end the program, as the test before this one shows.
    ASSERT_TRUE(waitUntil(selectionShown, 10s, 100ms));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return !selectionShown(); }, 10s, 100ms));
    // The wait above would also succeed if the program had ended, because the border vanishes with
    // the overlay. This check tells the two apart.
    EXPECT_TRUE(m_program->isRunning());
    xdotool({"key", "Escape"});
    EXPECT_EQ(exitCode(), 0);
}

// Without a session bus the program starts none on its way to the overlay: a stand-in
// dbus-launch first on the PATH, which the D-Bus library's autolaunch would run, leaves
// no mark.
TEST_F(Program, WithoutASessionBusNoBusIsLaunched)
{
    ASSERT_NO_FATAL_FAILURE(startServer("640x480x24"));
    const TempDir bin;
    const TempDir runtime;
    const std::string mark = bin.file("launched");
    {
        // The inner scope closes the stream, so the whole script is on disk before the program can
        // run it.
        std::ofstream script(bin.file("dbus-launch"));
        // Exit code 1 makes the launch a failure for its caller, so no bus address comes out of
        // it; the touched file is the only trace.
        script << "#!/bin/sh\ntouch '" << mark << "'\nexit 1\n";
    }
    // A stream creates the file without the execute bit, and a PATH search passes over files that
    // cannot be executed.
    std::filesystem::permissions(bin.file("dbus-launch"), std::filesystem::perms::owner_all);
    const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // A session bus is also looked for as a socket in the runtime folder. A temporary one keeps
    // the bus of the user who runs the test out of reach.
    const ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtime.path());
    ProgramUnderTest::Options options;
    options.environment = {{"PATH", bin.path() + ":" + std::getenv("PATH")}};
    m_program = std::make_unique<ProgramUnderTest>(kScreenshotProgram, options);
    ASSERT_FALSE(m_program->waitUntilShown(20s).empty()) << m_program->errors();
    xdotool({"key", "Escape"});
    EXPECT_EQ(exitCode(), 0);
    // Checked after the exit, so a launch at any time from start to end is caught.
    EXPECT_FALSE(std::filesystem::exists(mark)) << "dbus-launch was run";
}

// Qt's "-display" option names the display the program works on: the desktop it grabs
// (ahead of Qt's start) is that display's, not the one DISPLAY names.
TEST_F(Program, DisplayOptionNamesTheDesktopThatIsGrabbed)
{
    // Both displays have the same size and differ in their root colour, so a single pixel tells
    // which desktop was grabbed.
    XServer::Options named;
    named.screen = "640x480x24";
    named.weaveBackground = false;
    named.setup = {{"xsetroot", "-solid", "#5078a0"}};
    m_server = std::make_unique<XServer>(named);
    const std::string namedDisplay = m_server->display();
    XServer::Options other;
    other.screen = "640x480x24";
    other.weaveBackground = false;
    other.setup = {{"xsetroot", "-solid", "#a05030"}};
    const XServer otherServer(other);
    const std::string otherDisplay = otherServer.display();
    // This test watches the named display; the program's DISPLAY is the other one.
    const ScopedEnv watched("DISPLAY", namedDisplay);
    // No window is opened in this test, so the point shows the bare root until the overlay paints
    // over it.
    const QPoint probe(600, 440);
    ProgramUnderTest::Options options;
    options.arguments = {"-display", namedDisplay};
    options.environment = {{"DISPLAY", otherDisplay}};
    options.paintProbe = QRect(probe, QSize(1, 1));
    m_program = std::make_unique<ProgramUnderTest>(kScreenshotProgram, options);
    ASSERT_TRUE(m_program->waitForFirstPaint(20s)) << m_program->errors();
    const std::vector<std::uint32_t> pixel = XConnection().rootPixels(QRect(probe, QSize(1, 1)));
    ASSERT_EQ(pixel.size(), 1u);
    // The pixel holds red, green and blue in its three low bytes, and each cast keeps the lowest
    // byte after the shift: 0x5078a0 gives 0x50, then 0x5078 cut to 0x78, then 0xa0.
    const Rgb shown{static_cast<std::uint8_t>(pixel[0] >> 16),
                    static_cast<std::uint8_t>(pixel[0] >> 8), static_cast<std::uint8_t>(pixel[0])};
    EXPECT_EQ(shown, overlayGrey(Rgb{0x50, 0x78, 0xa0}));
    // The program's DISPLAY is otherServer, a local that is destroyed when this body ends and thus
    // before TearDown(). The program therefore has to go here.
    m_program.reset();
}

// Tells the moment a window covering the whole root is mapped, with no polling delay.
class FullScreenMapWatch {
public:
    // A null display name means the one in DISPLAY, so the test's server must be running before
    // this object is made.
    FullScreenMapWatch() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Substructure events on the root report the mapping of its direct children, the top-level
        // windows, whichever client made them.
        xcb_change_window_attributes(m_connection.get(), m_screen->root, XCB_CW_EVENT_MASK, &mask);
        // xcb buffers requests. Unflushed, the event selection might reach the server only after
        // the overlay was mapped, and that event would be missed.
        xcb_flush(m_connection.get());
    }

    // True at the first full-screen map; false at the timeout or when the connection breaks. Maps
    // of smaller windows are skipped and the wait goes on.
    bool wait(std::chrono::milliseconds timeout)
    {
        xcb_connection_t* c = m_connection.get();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
        while (std::chrono::steady_clock::now() < deadline) {
            // The queue is asked before the socket is polled: an event may already have been read
            // in while the geometry reply was awaited, and poll() would not report it.
            std::unique_ptr<xcb_generic_event_t, FreeDeleter> event(xcb_poll_for_event(c));
            if (!event) {
                // Waking at least every 100 ms lets the loop look at its deadline even when the
                // server stays silent.
                if (::poll(&pfd, 1, 100) < 0 || xcb_connection_has_error(c))
                    return false;
                continue;
            }
            // The top bit of the type only marks events sent by another client, so it is masked
            // off before the comparison.
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                continue;
            const auto window = reinterpret_cast<xcb_map_notify_event_t*>(event.get())->window;
            // A map event does not carry the size, so it is asked for. The window may be gone by
            // then; the reply is null in that case and the event is skipped.
            std::unique_ptr<xcb_get_geometry_reply_t, FreeDeleter> geometry(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
            if (geometry && geometry->width == m_screen->width_in_pixels &&
                geometry->height == m_screen->height_in_pixels)
                return true;
        }
        return false;
    }

private:
    // xcb allocates events and replies with malloc, so they need free() and not delete.
    struct FreeDeleter {
        void operator()(void* block) const { std::free(block); }
    };
    struct ConnectionDeleter {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> m_connection;
    // Points into the connection's setup data, which xcb owns: valid as long as m_connection and
    // not to be freed.
    const xcb_screen_t* m_screen = nullptr;
};

struct SignalCase {
    const char* name;
    int signal;
    // Sent the moment the overlay is mapped, while start-up may still be going on.
    bool atMap;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConsoleSignal : public Program, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ConsoleSignal, EndsTheEventLoopWithExitCodeZero)
{
    const SignalCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer("640x480x24"));
    if (c.atMap) {
        // Created before the launch, so the map event cannot come before the watch has asked for
        // it.
        FullScreenMapWatch watch;
        launchProgram();
        ASSERT_TRUE(watch.wait(20s));
    } else {
        ASSERT_NO_FATAL_FAILURE(startProgram());
    }
    ASSERT_EQ(::kill(m_program->pid(), c.signal), 0);
    // A process killed by the signal's default action would not exit with code 0, so this shows
    // that the program handled the signal and left in the ordinary way.
    EXPECT_EQ(exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleSignal,
                         ::testing::Values(SignalCase{"interrupt", SIGINT, false},
                                           SignalCase{"hangUp", SIGHUP, false},
                                           SignalCase{"interruptDuringStartUp", SIGINT, true},
                                           SignalCase{"hangUpDuringStartUp", SIGHUP, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

// One dump of the ring, as read back from the file.
struct Dump {
    std::string dateLine;
    std::vector<std::string> entries;
};

// Returns the dumps completed before the first malformed line; the one being read at that point is
// dropped. `error` is written only on failure, and empty text gives no dumps and no error.
std::vector<Dump> parseDumps(const std::string& text, std::string* error)
{
    const std::string header =
        std::string(31, '-') + "START TQ DIALOG CIRCULAR BUFFER LOG" + std::string(35, '-');
    const std::string separator(88, '-');
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<Dump> dumps;
    for (std::size_t i = 0; i < lines.size();) {
        // The bounds check stands before lines[i + 2] is read, so a text cut off inside a header
        // is reported and not read past its end.
        if (lines[i] != header || i + 2 >= lines.size() || lines[i + 2] != separator) {
            *error = "no header at line " + std::to_string(i + 1) + ": " + lines[i];
            return dumps;
        }
        Dump dump;
        dump.dateLine = lines[i + 1];
        // Skips header, date and separator, then stops at the next header without consuming it. A
        // first dump with two entries takes indexes 0 to 4, and the outer loop goes on at 5.
        for (i += 3; i < lines.size() && lines[i] != header; ++i) {
            if (lines[i].rfind("[Screenshot]: ", 0) != 0) {
                *error = "not an entry at line " + std::to_string(i + 1) + ": " + lines[i];
                return dumps;
            }
            // 14 is the length of "[Screenshot]: ", the prefix checked just above.
            dump.entries.push_back(lines[i].substr(14));
        }
        dumps.push_back(dump);
    }
    return dumps;
}

TEST_F(Program, WindowMessageAppendsOneRingDumpPerMessage)
{
    SettingsSandbox home;
    // Plain log lines, and a storage folder that does not exist yet.
    home.setValue("system_log_enable", "1");
    // Several levels are missing on purpose, so the dump file can only appear if the folders are
    // created too.
    const std::string storage = home.path() + "/deep/er/storage";
    home.setValue("storage_hidden_location", storage);
    ASSERT_NO_FATAL_FAILURE(startServer("640x480x24"));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const std::string dumpFile = storage + "/dialogsEngine_circularbuffer_debug_log.txt";

    // Another message number does nothing.
    ASSERT_EQ(runProcess({kSender, m_overlayId, "0x84E9"}).exitCode, 0);
    // The sender's exit code speaks only for the sending; whether the program has acted on the
    // message is seen from the file, which is therefore polled.
    ASSERT_EQ(runProcess({kSender, m_overlayId, "0x84E8"}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return !readFile(dumpFile).empty(); }, 10s));
    ASSERT_EQ(runProcess({kSender, m_overlayId, "34024"}).exitCode, 0);
    std::string error;
    std::vector<Dump> dumps;
    ASSERT_TRUE(waitUntil(
        [&] {
            dumps = parseDumps(readFile(dumpFile), &error);
            // Exactly two dumps for three messages: had 0x84E9 been taken for a request as well,
            // there would be a third.
            return dumps.size() == 2;
        },
        10s))
        << error << "\n"
        << readFile(dumpFile);
    EXPECT_TRUE(error.empty()) << error;

    // The hour runs from 1 to 12 without a leading zero, and minutes and seconds may have a single
    // digit: both "9:5:7 pm" and "12:05:07 am" match.
    static const QRegularExpression date(
        "^Log Date and Time: (Mon|Tue|Wed|Thu|Fri|Sat|Sun) (January|February|March|April|May|June|July|"
        "August|September|October|November|December) [1-9][0-9]? [0-9]{2} ([1-9]|1[0-2]):[0-5]?[0-9]:[0-5]?[0-9] "
        "(am|pm)$");
    for (const Dump& dump : dumps) {
        EXPECT_TRUE(date.match(QString::fromStdString(dump.dateLine)).hasMatch()) << dump.dateLine;
        ASSERT_FALSE(dump.entries.empty());
    }
    // Qt's own diagnostics reach the log as lines of level "D", the text and two blanks.
    const auto geometryLine = [](const std::string& entry) {
        // The text is matched with the blanks that QDebug puts between its items, hence two after
        // "is", where the literal brings one of its own.
        return entry.find("[D]") != std::string::npos &&
               entry.find("[SCREENSHOT] The geometry is  QRect(0,0 640x480)  ") !=
                   std::string::npos;
    };
    for (const Dump& dump : dumps)
        EXPECT_TRUE(std::any_of(dump.entries.begin(), dump.entries.end(), geometryLine));
    // The window message's registration is reported on Qt's default output only.
    const ProcessResult atom = runProcess({"xlsatoms", "-n", "WM_SIGUSR2_TQ_DUMPLOG"});
    // xlsatoms prints the atom's number, a tab and its name. The number is the server's choice, so
    // it is read here and not written into the test; with no output it stays empty and the next
    // check fails.
    const std::string id = atom.out.substr(0, atom.out.find('\t'));
    ASSERT_FALSE(id.empty());
    EXPECT_NE(m_program->errors().find("Succeded to register custom window message:  " + id),
              std::string::npos)
        << m_program->errors();
    EXPECT_EQ(readFile(dumpFile).find("Succeded to register"), std::string::npos);

    xdotool({"key", "Escape"});
    EXPECT_EQ(exitCode(), 0);
}

}  // namespace
