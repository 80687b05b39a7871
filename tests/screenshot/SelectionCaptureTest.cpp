// The capture button of the selection bar: the two folders, the capture file and what is
// handed on; a synchronised folder that cannot be used, and a hidden folder that cannot.
#include "common/settings/Settings.h"
#include "screenshot/overlay/SelectionWidget.h"
#include "screenshot/widgets/MessageBoxWatcher.h"
#include "screenshot/widgets/SimpleBorder.h"
#include "screenshot/widgets/WindowGeometry.h"
#include "support/FakeDesktop.h"
#include "support/RgbImage.h"
#include "support/SettingsSandbox.h"

#include <QDateTime>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

using tqtest::FakeDesktop;
using tqtest::Rgb;
using tqtest::RgbImage;
using tqtest::SettingsSandbox;

namespace fs = std::filesystem;

namespace {

// Covers x 10 to 109 and y 20 to 69. Offset, width and height all differ, so swapped axes or a
// crop taken from the origin show up as a wrong size or wrong pixels.
const QRect kSelection(10, 20, 100, 50);

// The colour is computed from the position, so a shift of less than 256 pixels changes red or
// green. At (10, 20) blue is 70 + 60 = 130, giving (10, 20, 130).
Rgb pattern(int x, int y)
{
    return Rgb{static_cast<std::uint8_t>(x & 0xff), static_cast<std::uint8_t>(y & 0xff),
               static_cast<std::uint8_t>((x * 7 + y * 3) & 0xff)};
}

// Constructs a Settings for each read instead of keeping one from before the capture.
std::string setting(const char* name)
{
    return Settings().readValue(name);
}

// Puts a real SelectionWidget on a fake 640x480 screen whose image is filled by pattern(). Tests
// write settings to m_home and set up their spies first, then call capture() and compare the
// signals, the settings and the saved file.
class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings key exists, as the suite's installer leaves it.
        m_home.setValue("Location", TQ_SOURCE_DIR);
        // The fake desktop is installed before any widget is built, so window geometry comes from
        // this one screen and not from the machine running the test.
        auto desktop = std::make_shared<FakeDesktop>();
        desktop->screenList.append(DesktopScreen{QRect(0, 0, 640, 480), QRect(0, 0, 640, 480)});
        WindowGeometry::setDesktop(desktop);

        m_image = QImage(640, 480, QImage::Format_RGB32);
        for (int y = 0; y < m_image.height(); ++y)
            for (int x = 0; x < m_image.width(); ++x) {
                const Rgb p = pattern(x, y);
                m_image.setPixel(x, y, qRgb(p.r, p.g, p.b));
            }
        m_backdrop = std::make_unique<QWidget>();
        m_backdrop->setGeometry(0, 0, 640, 480);
        m_selection = new SelectionWidget(m_backdrop.get(), 0);
        auto* border = new SimpleBorder(m_backdrop.get());
        border->setWidth(4);
        m_selection->attachBorder(border);
        // Hands over the address of the member, so m_image must stay in place for as long as the
        // selection uses it.
        m_selection->setBackgroundImage(&m_image);
        m_backdrop->show();
        m_selection->setGeometry(kSelection);
        m_selection->show();

        // Folders are looked for from a working directory of the test's own.
        m_previousDirectory = fs::current_path();
        // This folder starts empty and nothing in the tests writes to it on purpose. A relative
        // path resolved by mistake would leave an entry here for workingDirectoryIsEmpty() to
        // find.
        fs::create_directories(m_home.path() + "/cwd");
        fs::current_path(m_home.path() + "/cwd");
    }

    void TearDown() override
    {
        // The working directory belongs to the whole process, so it is put back before m_home is
        // destroyed and before the next test records its own starting point.
        fs::current_path(m_previousDirectory);
        // The widgets go while the fake desktop and m_image still exist; only then is the desktop
        // taken away.
        m_backdrop.reset();
        WindowGeometry::setDesktop(nullptr);
    }

    // click() emits the button's signal before it returns, and the tests check the outcome
    // straight afterwards without running an event loop.
    void capture() { m_selection->bar()->captureButton()->click(); }

    // The file holds exactly the pixels of the selected area (decoded by ImageMagick).
    void expectSelectedPixels(const QString& path)
    {
        const RgbImage saved = RgbImage::load(path.toStdString());
        // The size is asserted before the loops, which run over the saved image and would pass
        // without comparing anything if it were empty. A failed ASSERT leaves this helper only;
        // the calling test goes on.
        ASSERT_EQ(saved.width(), kSelection.width());
        ASSERT_EQ(saved.height(), kSelection.height());
        // Saved pixel (0, 0) must be pattern(10, 20), and the last one, (99, 49), must be
        // pattern(109, 69) = (109, 69, 202).
        for (int y = 0; y < saved.height(); ++y)
            for (int x = 0; x < saved.width(); ++x)
                ASSERT_EQ(saved.at(x, y), pattern(kSelection.x() + x, kSelection.y() + y))
                    << x << "," << y;
    }

    bool workingDirectoryIsEmpty() const { return fs::is_empty(m_home.path() + "/cwd"); }

    // Declared first and so destroyed last, after the image and the backdrop.
    SettingsSandbox m_home;
    QImage m_image;
    std::unique_ptr<QWidget> m_backdrop;
    SelectionWidget* m_selection = nullptr;
    fs::path m_previousDirectory;
};

TEST_F(Capture, FreshInstallMakesBothFoldersAndWritesTheSelectedPixels)
{
    // Neither the storage folder nor the synchronised home exists yet.
    const std::string home = m_home.path() + "/sync/Zovodev";
    m_home.setValue("Cloud_Home_Folder_ember2", home);
    QSignalSpy captured(m_selection, &SelectionWidget::signal_showCapturedWindow);
    QSignalSpy hidden(m_selection, &SelectionWidget::hideAll);
    QSignalSpy shown(m_selection, &SelectionWidget::showAll);
    MessageBoxWatcher watcher;

    // The file name carries the capture time as hexadecimal seconds, for example 6553f100 for
    // 1700000000. Taking the clock on both sides allows for a second ticking over during the
    // capture.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    capture();
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    ASSERT_EQ(captured.count(), 1);
    const QString path = captured.front().at(0).toString();
    EXPECT_EQ(captured.front().at(1).toSize(), kSelection.size());
    const std::string storage = m_home.path() + "/.brindle";
    // The test never sets this value, so the capture itself must have stored the default folder.
    EXPECT_EQ(setting("storage_hidden_location"), storage);
    const QRegularExpressionMatch match =
        QRegularExpression("^" + QRegularExpression::escape(QString::fromStdString(storage)) +
                           "/\\.Screenshots/scrn-([0-9a-f]+)_original\\.png$")
            .match(path);
    // Without a match the captured group would be empty and convert to 0, making the time checks
    // below misleading.
    ASSERT_TRUE(match.hasMatch()) << path.toStdString();
    const qint64 seconds = match.captured(1).toLongLong(nullptr, 16);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    expectSelectedPixels(path);

    EXPECT_TRUE(fs::is_directory(home + "/Screenshots"));
    EXPECT_EQ(setting("screenshot_folder_location"), home + "/Screenshots");
    // On success the overlay is hidden once and not brought back.
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_TRUE(watcher.seen().empty());
    EXPECT_TRUE(workingDirectoryIsEmpty());
}

TEST_F(Capture, ExistingFoldersAreUsedAsTheyAreWhateverTheirNames)
{
    // Folder names that an 8-bit conversion would garble.
    const std::string storage = m_home.path() + "/Speicher Größe ✓";
    const std::string home = m_home.path() + "/Synchronisé";
    fs::create_directories(storage + "/.Screenshots");
    fs::create_directories(home + "/Screenshots");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // capture. Its survival shows that the existing folder was not replaced.
    std::ofstream(home + "/Screenshots/earlier.png") << "earlier";
    m_home.setValue("storage_hidden_location", storage);
    m_home.setValue("Cloud_Home_Folder_ember2", home);
    QSignalSpy captured(m_selection, &SelectionWidget::signal_showCapturedWindow);

    capture();

    ASSERT_EQ(captured.count(), 1);
    EXPECT_TRUE(captured.front().at(0).toString().startsWith(
        QString::fromStdString(storage + "/.Screenshots/scrn-")));
    expectSelectedPixels(captured.front().at(0).toString());
    EXPECT_EQ(setting("screenshot_folder_location"), home + "/Screenshots");
    EXPECT_TRUE(fs::exists(home + "/Screenshots/earlier.png"));
}

// A synchronised home that cannot take a "Screenshots" folder: the capture goes on, and
// the upload folder setting is left alone (never the home or the working directory).
struct HomeCase {
    // Becomes the end of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    // The value of "Cloud_Home_Folder_ember2"; "FILE" stands for a regular file.
    const char* home;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const HomeCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnusableSynchronisedHome : public Capture, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(UnusableSynchronisedHome, StoresNoUploadFolderAndStillCaptures)
{
    std::string home = GetParam().home;
    if (home == "FILE") {
        home = m_home.path() + "/not-a-folder";
        std::ofstream(home) << "keep";
    }
    m_home.setValue("Cloud_Home_Folder_ember2", home);
    // An earlier value is stored first, so that both overwriting and clearing it would be noticed.
    m_home.setValue("screenshot_folder_location", m_home.path() + "/earlier/Screenshots");
    QSignalSpy captured(m_selection, &SelectionWidget::signal_showCapturedWindow);

    capture();

    ASSERT_EQ(captured.count(), 1);
    expectSelectedPixels(captured.front().at(0).toString());
    EXPECT_EQ(setting("screenshot_folder_location"), m_home.path() + "/earlier/Screenshots");
    // Matters most for the relative row: creating "sync/Zovodev" would leave "sync" here.
    EXPECT_TRUE(workingDirectoryIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Homes, UnusableSynchronisedHome,
                         ::testing::Values(HomeCase{"empty", ""}, HomeCase{"a_file", "FILE"},
                                           HomeCase{"relative", "sync/Zovodev"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A hidden folder that cannot be used: the user is told, the overlay comes back (showAll)
// after the box has gone, and nothing is written anywhere.
class UnusableHiddenFolder : public Capture, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(UnusableHiddenFolder, ShowsTheMessageThenTheOverlayAndWritesNothing)
{
    std::string storage = GetParam().home;
    if (storage == "FILE") {
        storage = m_home.path() + "/not-a-folder";
        std::ofstream(storage) << "keep";
    }
    m_home.setValue("storage_hidden_location", storage);
    QSignalSpy captured(m_selection, &SelectionWidget::signal_showCapturedWindow);
    QSignalSpy hidden(m_selection, &SelectionWidget::hideAll);
    QSignalSpy shown(m_selection, &SelectionWidget::showAll);
    // Stays -1 if the callback never runs, which keeps "no box" apart from 0, "box up and showAll
    // not yet emitted".
    int shownWhileBoxUp = -1;
    MessageBoxWatcher watcher([&] { shownWhileBoxUp = shown.count(); });

    capture();

    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(watcher.seen().front().title, "Brindle Zovodev");
    // The message names the folder and why it cannot be used.
    const std::string detail =
        std::string(GetParam().home) == "FILE"
            ? "[" + storage + "/.Screenshots]: Not a directory"
            : "[" + storage + "]: the storage folder is not an absolute path";
    // For the relative row the second line reads "[store]: the storage folder is not an absolute
    // path". The file row names the ".Screenshots" folder below the file instead.
    EXPECT_EQ(watcher.seen().front().text.toStdString(),
              "Failed to save screenshot file. Please try again.\n" + detail);
    // Together these three counts fix the order: hideAll, then the box, then showAll.
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_EQ(shownWhileBoxUp, 0);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(captured.count(), 0);
    EXPECT_TRUE(workingDirectoryIsEmpty());
    // The file standing in the folder's place must keep its content, not be truncated or replaced
    // by a folder.
    if (std::string(GetParam().home) == "FILE") {
        std::ifstream in(storage);
        std::string content;
        in >> content;
        EXPECT_EQ(content, "keep");
    }
}

// Each row reaches one of the two messages built in the test.
INSTANTIATE_TEST_SUITE_P(Folders, UnusableHiddenFolder,
                         ::testing::Values(HomeCase{"a_file", "FILE"},
                                           HomeCase{"relative", "store"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
