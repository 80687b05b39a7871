// The files of the capture path with the real tq_screenshot on an Xvfb of its own, driven
// through the X server (xdotool), its messages read as the user can take them (Ctrl+C on
// the box, then xclip): each cause of a failed capture or upload is named with the file
// or folder and the system's reason, the work stays open, nothing is left behind, and a
// retry once the cause is gone uploads the capture's pixels (ImageMagick's compare); the
// storage folders and the program's own files are closed to other users (a read as uid
// 65534 fails); a symbolic link in the synchronised folder is never written through.
#include "support/ChildProcess.h"
#include "support/ClosedFolder.h"
#include "support/ColourWindow.h"
#include "support/EditingWindowOnScreen.h"
#include "support/FileText.h"
#include "support/FullDisk.h"
#include "support/ImageCompare.h"
#include "support/ProgramUnderTest.h"
#include "support/ScopedUmask.h"
#include "support/SelectionOnScreen.h"
#include "support/SettingsSandbox.h"
#include "support/TmpfsMount.h"
#include "support/Unprivileged.h"
#include "support/Wait.h"
#include "support/WindowClosing.h"
#include "support/XConnection.h"
#include "support/XInput.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace tqtest;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kSender[] = TQ_BINARY_DIR "/tests/screenshot/tq_send_window_message";
const char kScreen[] = "1280x800x24";
const char kRootColour[] = "#5078a0";
const Rgb kRootRgb{0x50, 0x78, 0xa0};
const QPoint kProbe(1270, 790);
// Large enough that the capture's copies (about 2.4 MB each) are large allocations.
const QRect kSelection(100, 60, 1000, 600);
const char kTitle[] = "Brindle Zovodev";
const QPoint kFileNameBox(60, 19);
const QPoint kUploadButton(160, 12);
// A limit on the address space far above what the program needs: started under it, the
// program's threads share one heap arena, so that a limit set later holds for all of
// them instead of leaving each thread's reserved arena to grow into.
constexpr rlim_t kStartAddressLimit = rlim_t(16) << 30;

std::string str(int value)
{
    return std::to_string(value);
}

// The only file of a folder whose name starts with `prefix`; empty when there is none or
// more than one.
std::string onlyFile(const std::string& folder, const std::string& prefix)
{
    std::string found;
    for (const std::string& name : filesIn(folder)) {
        if (name.rfind(prefix, 0) != 0)
            continue;
        if (!found.empty())
            return {};
        found = folder + "/" + name;
    }
    return found;
}

// True when another local user can read the file (or list the folder).
bool readableByAnotherUser(const std::string& path)
{
    const std::string tool = fs::is_directory(path) ? "ls" : "cat";
    const std::string id = std::to_string(kUnprivilegedId);
    return runProcess({"setpriv", "--reuid", id, "--regid", id, "--clear-groups", tool, path})
               .exitCode == 0;
}

// One Xvfb and one settings sandbox per test; the home's storage folder is derived from
// HOME as on a fresh installation, the synchronised home is "Zovodev" in it.
class CapturePathFiles : public ::testing::Test {
protected:
    // Openbox on the server, or a bare one.
    virtual bool windowManager() const { return false; }

    void SetUp() override
    {
        XServer::Options options;
        options.screen = kScreen;
        options.setup = {{"xsetroot", "-solid", kRootColour}};
        options.weaveBackground = false;
        options.windowManager = windowManager();
        m_server = std::make_unique<XServer>(options);
        m_pattern = std::make_unique<ColourWindow>(kSelection.adjusted(-20, -20, 20, 20));
        ASSERT_TRUE(movePointer(QPoint(1200, 780)));
        m_cloud = m_home.path() + "/Zovodev";
        fs::create_directories(m_cloud);
        m_home.setValue("Cloud_Home_Folder_ember2", m_cloud);
        m_home.setValue("Location", TQ_SOURCE_DIR);
        m_home.setValue("system_log_enable", "1");
    }

    void TearDown() override
    {
        m_program.reset();
        m_pattern.reset();
        m_server.reset();
    }

    std::string storage() const { return m_storageHome + "/.brindle"; }
    std::string captureFolder() const { return storage() + "/.Screenshots"; }
    std::string screenshots() const { return m_cloud + "/Screenshots"; }

    // `addressLimit` (bytes, 0: none): the program starts under that limit on its address
    // space (prlimit runs it in its own process), with no hard limit so that it can be
    // lifted again.
    void start(const Environment& environment = {}, rlim_t addressLimit = 0)
    {
        ProgramUnderTest::Options options;
        options.environment = environment;
        options.paintProbe = QRect(kProbe, QSize(1, 1));
        if (addressLimit != 0) {
            // Large blocks always from mappings of their own: the C library would otherwise
            // raise its threshold as such blocks are freed and serve the next ones from the
            // heap's free space, so that whether an allocation finds room under the limit
            // would depend on what the process freed before.
            options.environment.push_back({"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=131072"});
            options.arguments = {"--as=" + std::to_string(addressLimit) + ":unlimited", "--",
                                 kScreenshotProgram};
            m_program = std::make_unique<ProgramUnderTest>("prlimit", options);
        } else {
            m_program = std::make_unique<ProgramUnderTest>(kScreenshotProgram, options);
        }
        ASSERT_TRUE(m_program->waitForFirstPaint(20s)) << m_program->errors();
        ASSERT_TRUE(drag(kSelection.topLeft(), kSelection.bottomRight()));
        ASSERT_TRUE(waitUntil([&] { return selectionFrameShown(kSelection); }, 10s))
            << m_program->errors();
        const std::optional<QPoint> button =
            selectionBarCaptureButton(kSelection.bottom() + 4, kRootRgb);
        ASSERT_TRUE(button) << "no selection bar";
        m_captureButton = *button;
    }

    // Clicks the capture button until the editing window's toolbars show.
    void openEditingWindow()
    {
        OpenEditingWindowOptions options;
        options.withWindow = true;
        m_editing = clickUntilEditingWindowShows(*m_program, m_captureButton, options);
        ASSERT_TRUE(m_editing.shown()) << "no editing window:\n" << m_program->errors();
    }

    bool findToolbars()
    {
        m_editing = findEditingWindow(m_program->windows());
        return m_editing.shown();
    }

    void typeFileName(const std::string& name)
    {
        ASSERT_TRUE(clickAt(m_editing.actionToolbar.topLeft() + kFileNameBox));
        ASSERT_TRUE(xdotool({"key", "ctrl+a", "BackSpace"}));
        ASSERT_TRUE(xdotool({"type", "--delay", "2", name}));
    }

    void clickUpload() { ASSERT_TRUE(clickAt(m_editing.actionToolbar.topLeft() + kUploadButton)); }

    // Waits for the message box, and closes it with Return as the user does.
    void closeMessage()
    {
        const std::optional<XWindow> box = m_program->waitForWindow(
            [&](const XWindow& w) {
                return w.name == kTitle && w.id != m_editing.window.id &&
                       w.geometry.width() < XConnection().screenSize().width();
            },
            15s);
        ASSERT_TRUE(box) << "no message (" << howItRuns() << "):\n"
                         << m_program->errors() << m_program->output() << crashReports();
        const WindowClosing closing = closeWithKey(*m_program, *box, "Return", 10s);
        ASSERT_NE(closing, WindowClosing::InputFailed) << "no Return for the message";
        ASSERT_EQ(closing, WindowClosing::Gone) << "the message stays";
    }

    // "running", or how the program ended: its exit code or the signal.
    std::string howItRuns()
    {
        if (m_program->isRunning())
            return "running";
        const int status = m_program->process().waitStatus();
        if (status == -1)
            return "ended";
        if (WIFSIGNALED(status))
            return std::string("ended by signal ") + strsignal(WTERMSIG(status));
        return "exited with " + str(WEXITSTATUS(status));
    }

    // The crash reports the program left in its storage folder, each with its name.
    std::string crashReports() const
    {
        std::string text;
        for (const std::string& name : filesIn(storage()))
            if (name.rfind("tq_screenshot", 0) == 0)
                text += "\n--- " + name + ":\n" + readFile(storage() + "/" + name);
        return text;
    }

    // True once the program's log holds the text.
    bool logged(const std::string& text)
    {
        return waitUntil([&] { return m_program->output().find(text) != std::string::npos; }, 5s);
    }

    // Uploads under `name` and checks what was written is the capture's pixels.
    void uploadAndCompare(const std::string& name)
    {
        ASSERT_NO_FATAL_FAILURE(typeFileName(name));
        ASSERT_NO_FATAL_FAILURE(clickUpload());
        ASSERT_EQ(m_program->waitForExit(20s), 0) << m_program->errors();
        const std::string uploaded = screenshots() + "/" + name + ".png";
        ASSERT_TRUE(fs::is_regular_file(uploaded)) << m_program->errors();
        const std::string capture = onlyFile(captureFolder(), "scrn-");
        ASSERT_FALSE(capture.empty());
        EXPECT_EQ(differingPixels(uploaded, capture), 0);
        EXPECT_EQ(filesIn(screenshots()), std::vector<std::string>{name + ".png"});
    }

    SettingsSandbox m_home;
    std::string m_storageHome = m_home.path();
    std::unique_ptr<XServer> m_server;
    std::unique_ptr<ColourWindow> m_pattern;
    std::unique_ptr<ProgramUnderTest> m_program;
    std::string m_cloud;
    QPoint m_captureButton;
    // The editing window's parts as last found.
    EditingWindowOnScreen m_editing;
};

// ---------------------------------------------------------------------------------------
// Failures that say why

enum class Cause { ReadOnlyScreenshots, FullDisk, LongName, UnwritableHome, LowMemory, BadHome };

struct CauseCase {
    const char* name;
    Cause cause;
};

void PrintTo(const CauseCase& c, std::ostream* os)
{
    *os << c.name;
}

struct Desktop {
    const char* name;
    bool windowManager;
};

void PrintTo(const Desktop& d, std::ostream* os)
{
    *os << d.name;
}

const Desktop kDesktops[] = {{"bare", false}, {"openbox", true}};

// The causes of a failure, brought about and removed again.
class FailureCause : public CapturePathFiles {
protected:
    // A file system root cannot get past (mounted read-only) as root, the folder's mode
    // for anyone else.
    void closeFolder(const std::string& folder)
    {
        m_closed = std::make_unique<ClosedFolder>(folder);
        m_expected = ClosedFolder::writeError();
    }

    void openFolder() { m_closed->open(); }

    // The upload's log line for a file that failed: "<path>" "<reason>".
    static std::string logDetail(const std::string& path, int error)
    {
        return "\"" + path + "\" \"" + std::strerror(error) + "\"";
    }

    // Brings the cause about once the editing window is open; returns what the log line
    // of the failure may name (nothing for a folder that cannot be made: that has no
    // line).
    std::vector<std::string> bringAbout(Cause cause)
    {
        const std::string shot = screenshots() + "/shot.png";
        switch (cause) {
        case Cause::ReadOnlyScreenshots:
            closeFolder(screenshots());
            return {logDetail(shot, m_expected)};
        case Cause::FullDisk:
            m_full = std::make_unique<FullDisk>(m_cloud);
            fs::create_directories(screenshots());
            return {logDetail(shot, ENOSPC)};
        case Cause::LongName:
            return {logDetail(screenshots() + "/" + std::string(300, 'a') + ".png", ENAMETOOLONG)};
        case Cause::LowMemory: {
            const std::string status = readFile("/proc/" + str(m_program->pid()) + "/status");
            const std::size_t at = status.find("VmSize:");
            // Less address space than the process has now: nothing can be mapped, only
            // what the heap already holds is reused.
            const rlim_t size = std::stoull(status.substr(at + 7)) * 1024 / 2;
            EXPECT_EQ(runProcess({"prlimit", "--pid", str(m_program->pid()),
                                  "--as=" + std::to_string(size) + ":"})
                          .exitCode,
                      0);
            // Whichever fails first: a copy of the image or a buffer of the encoder (no
            // memory), or a thread the encoding could not do without.
            return {logDetail(shot, ENOMEM), logDetail(shot, EAGAIN)};
        }
        case Cause::BadHome: {
            const std::string file = m_home.path() + "/not-a-folder";
            std::ofstream(file) << "x";
            m_home.setValue("screenshot_folder_location", "");
            m_home.setValue("Cloud_Home_Folder_ember2", file + "/Zovodev");
            return {};
        }
        case Cause::UnwritableHome: break;
        }
        return {};
    }

    void remove(Cause cause)
    {
        switch (cause) {
        case Cause::ReadOnlyScreenshots: openFolder(); break;
        case Cause::FullDisk: m_full->makeRoom(); break;
        case Cause::LowMemory:
            EXPECT_EQ(
                runProcess({"prlimit", "--pid", str(m_program->pid()), "--as=unlimited:"}).exitCode,
                0);
            break;
        case Cause::BadHome: m_home.setValue("Cloud_Home_Folder_ember2", m_cloud); break;
        case Cause::UnwritableHome: openFolder(); break;
        case Cause::LongName: break;
        }
    }

    std::unique_ptr<ClosedFolder> m_closed;
    std::unique_ptr<FullDisk> m_full;
    int m_expected = 0;
};

// An upload that fails: the message, the editing window still open, no file, and the
// same pixels uploaded once the cause is gone.
class UploadFailure : public FailureCause,
                      public ::testing::WithParamInterface<std::tuple<Desktop, CauseCase>> {
protected:
    bool windowManager() const override { return std::get<0>(GetParam()).windowManager; }
};

TEST_P(UploadFailure, NamesFileAndReasonKeepsTheWorkAndARetryUploadsTheSamePixels)
{
    const Cause cause = std::get<1>(GetParam()).cause;
    if (cause == Cause::FullDisk && !TmpfsMount::available())
        GTEST_SKIP() << "a full disk is a tmpfs, and mounting one needs root";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory alone is larger than any address-space limit.
    if (cause == Cause::LowMemory)
        GTEST_SKIP() << "an address-space limit cannot hold a program built with AddressSanitizer";
#endif
    ASSERT_NO_FATAL_FAILURE(start({}, cause == Cause::LowMemory ? kStartAddressLimit : 0));
    ASSERT_NO_FATAL_FAILURE(openEditingWindow());
    const std::vector<std::string> details = bringAbout(cause);
    ASSERT_NO_FATAL_FAILURE(
        typeFileName(cause == Cause::LongName ? std::string(300, 'a') : std::string("shot")));
    ASSERT_NO_FATAL_FAILURE(clickUpload());
    ASSERT_NO_FATAL_FAILURE(closeMessage());
    // The box's text itself is checked in the editing window's own tests; the log line
    // that goes with it names the same file and reason (a folder failure has no line).
    if (!details.empty()) {
        EXPECT_TRUE(waitUntil(
            [&] {
                for (const std::string& detail : details)
                    if (m_program->output().find("File failed to save. " + detail) !=
                        std::string::npos)
                        return true;
                return false;
            },
            5s))
            << m_program->output();
    }

    ASSERT_TRUE(m_program->isRunning());
    EXPECT_TRUE(waitUntil([&] { return findToolbars(); }, 10s)) << "the work is gone";
    EXPECT_TRUE(filesIn(screenshots()).empty());
    remove(cause);
    ASSERT_NO_FATAL_FAILURE(uploadAndCompare("shot"));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, UploadFailure,
    ::testing::Combine(::testing::ValuesIn(kDesktops),
                       ::testing::Values(CauseCase{"ReadOnlyScreenshots",
                                                   Cause::ReadOnlyScreenshots},
                                         CauseCase{"FullDisk", Cause::FullDisk},
                                         CauseCase{"LongName", Cause::LongName},
                                         CauseCase{"LowMemory", Cause::LowMemory},
                                         CauseCase{"CorruptSynchronisedHome", Cause::BadHome})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A capture whose file cannot be made (the home cannot be written): the message names
// the folder, the selection comes back, nothing was made, and a capture once the home can
// be written again goes on to the upload.
class CaptureFailure : public FailureCause, public ::testing::WithParamInterface<Desktop> {
protected:
    bool windowManager() const override { return GetParam().windowManager; }
};

TEST_P(CaptureFailure, IntoAnUnwritableHomeNamesTheFolderAndARetryCaptures)
{
    m_storageHome = m_home.path() + "/locked-home";
    closeFolder(m_storageHome);
    ASSERT_NO_FATAL_FAILURE(start({{"HOME", m_storageHome}, {"USERPROFILE", m_storageHome}}));
    ASSERT_TRUE(clickAt(m_captureButton));
    ASSERT_NO_FATAL_FAILURE(closeMessage());
    EXPECT_TRUE(logged("File failed to save. \"[" + captureFolder() +
                       "]: " + std::strerror(m_expected) + "\""))
        << m_program->output();
    ASSERT_TRUE(m_program->isRunning());
    EXPECT_TRUE(waitUntil([&] { return selectionFrameShown(kSelection); }, 10s)) << "no selection";
    EXPECT_TRUE(filesIn(m_storageHome).empty());

    remove(Cause::UnwritableHome);
    ASSERT_NO_FATAL_FAILURE(openEditingWindow());
    ASSERT_NO_FATAL_FAILURE(uploadAndCompare("shot"));
}

INSTANTIATE_TEST_SUITE_P(Desktops, CaptureFailure, ::testing::ValuesIn(kDesktops),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Nothing for other users to read

TEST_F(CapturePathFiles, StorageFoldersCapturesDumpsAndReportsAreTheUsersAloneUploadsKeepTheUmask)
{
    const ScopedUmask mask(022);
    // Another user can reach the home and the synchronised folder: only the modes of the
    // program's own folders and files keep them out.
    ::chmod(m_home.path().c_str(), 0755);
    m_home.setValue("system_log_enable", "1");
    ASSERT_NO_FATAL_FAILURE(start());
    const std::optional<XWindow> overlay = m_program->waitForWindow();
    ASSERT_TRUE(overlay);
    ASSERT_EQ(runProcess({kSender, overlay->idText(), "0x84E8"}).exitCode, 0);
    const std::string dump = storage() + "/dialogsEngine_circularbuffer_debug_log.txt";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(dump); }, 10s));
    ASSERT_NO_FATAL_FAILURE(openEditingWindow());
    const std::string capture = onlyFile(captureFolder(), "scrn-");
    ASSERT_FALSE(capture.empty());
    ASSERT_NO_FATAL_FAILURE(uploadAndCompare("mine"));
    const std::string upload = screenshots() + "/mine.png";

    // A crash report of a second run.
    ProgramUnderTest::Options options;
    options.paintProbe = QRect(kProbe, QSize(1, 1));
    m_program = std::make_unique<ProgramUnderTest>(kScreenshotProgram, options);
    ASSERT_TRUE(m_program->waitForFirstPaint(20s));
    ASSERT_EQ(::kill(m_program->pid(), SIGSEGV), 0);
    m_program->waitForExit(30s);
    const std::string report = onlyFile(storage(), "tq_screenshot");
    ASSERT_FALSE(report.empty()) << "no crash report";

    for (const std::string& folder : {storage(), captureFolder()}) {
        EXPECT_EQ(fileMode(folder), 0700u) << folder;
        EXPECT_FALSE(readableByAnotherUser(folder)) << folder;
    }
    for (const std::string& file : {capture, dump, report}) {
        EXPECT_EQ(fileMode(file), 0600u) << file;
        EXPECT_FALSE(readableByAnotherUser(file)) << file;
    }
    EXPECT_EQ(fileMode(upload), 0644u);
    EXPECT_TRUE(readableByAnotherUser(upload));
}

TEST_F(CapturePathFiles, StorageFoldersOpenToOthersAreTightenedOnceWithALogLine)
{
    fs::create_directories(captureFolder());
    ::chmod(storage().c_str(), 0755);
    ::chmod(captureFolder().c_str(), 0755);
    m_home.setValue("system_log_enable", "1");
    const auto lineFor = [](const std::string& folder) {
        return "Storage folder " + folder + " was open to other users (mode 755), now mode 700";
    };
    const auto count = [](const std::string& text, const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos;
             at = text.find(line, at + 1))
            ++n;
        return n;
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(openEditingWindow());
        ASSERT_TRUE(clickAt(m_editing.actionToolbar.topLeft() + QPoint(288, 11)));  // cancel
        ASSERT_EQ(m_program->waitForExit(20s), 0);
        const std::string log = m_program->output() + m_program->errors();
        for (const std::string& folder : {storage(), captureFolder()}) {
            EXPECT_EQ(fileMode(folder), 0700u) << folder;
            EXPECT_EQ(count(log, lineFor(folder)), run == 0 ? 1u : 0u) << folder << "\n" << log;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Links in the synchronised folder

TEST_F(CapturePathFiles, UploadOverADanglingLinkIsRefusedAsATakenNameAndWritesNothingOutside)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openEditingWindow());
    // Such a link arrives through the sync.
    const std::string outside = m_cloud + "/outside";
    fs::create_directories(outside);
    const std::string link = screenshots() + "/victim.png";
    fs::create_symlink("../outside/victim.png", link);

    ASSERT_NO_FATAL_FAILURE(typeFileName("victim"));
    ASSERT_NO_FATAL_FAILURE(clickUpload());
    ASSERT_NO_FATAL_FAILURE(closeMessage());
    ASSERT_TRUE(m_program->isRunning());
    EXPECT_TRUE(waitUntil([&] { return findToolbars(); }, 10s));
    EXPECT_TRUE(filesIn(outside).empty());
    EXPECT_EQ(fs::read_symlink(link), fs::path("../outside/victim.png"));

    ASSERT_NO_FATAL_FAILURE(typeFileName("victim2"));
    ASSERT_NO_FATAL_FAILURE(clickUpload());
    ASSERT_EQ(m_program->waitForExit(20s), 0);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(screenshots() + "/victim2.png")));
    EXPECT_TRUE(filesIn(outside).empty());
    EXPECT_TRUE(fs::is_symlink(link));
}

}  // namespace
