// The editing window's outputs on a real X server: upload into the synchronised
// "Screenshots" folder (with a stand-in for xdg-open on PATH), copy to the clipboard
// (read back with xclip), print through the preview and into a PDF (rendered with
// pdftoppm), save through the save dialog, and cancel. Pixels are compared with
// ImageMagick.

#include "EditingWindowTestSupport.h"

#include "common/settings/Settings.h"
#include "screenshot/editor/PngSaveDialog.h"
#include "screenshot/editor/SelectionWindowWidget.h"
#include "screenshot/widgets/AnnotationTestSupport.h"
#include "screenshot/widgets/QtPrinters.h"
#include "screenshot/widgets/annotations/AnnotationFrame.h"
#include "screenshot/widgets/annotations/AnnotationInterface.h"
#include "screenshot/widgets/toolbars/ActionToolbar.h"
#include "screenshot/widgets/toolbars/EditToolbar.h"
#include "screenshot/widgets/toolbars/PopupWindowWidget.h"
#include "support/ChildProcess.h"
#include "support/ClosedFolder.h"
#include "support/FullDisk.h"
#include "support/RgbImage.h"
#include "support/TmpfsMount.h"
#include "support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>

using tqtest::ChildProcess;
using tqtest::Rgb;
using tqtest::RgbImage;
using tqtest::runProcess;
using tqtest::waitUntil;

namespace fs = std::filesystem;

namespace {

using editing_test::differingPixels;
using editing_test::EditingWindowTest;
using editing_test::MessageBoxCatcher;
using editing_test::ShownBox;
using editing_test::toolOutput;
using editing_test::WindowDriver;
using Mode = SelectionWindowWidget::EditMode;

// The capture is wide enough to leave a 200 pixel strip free to the left of the test frame. Change
// the size together with the rectangle and the two geometries below, and with the "320 240" that
// the copy test expects from identify.
constexpr int kCaptureWidth = 320;
constexpr int kCaptureHeight = 240;
// The frame drawn by the tests lies in this part of the capture; the rest stays bare.
const QRectF kFrameRect(220, 140, 80, 70);
// ImageMagick geometry, width x height + x + y. This strip covers x 0 to 199 over the full height
// and ends 20 pixels short of the frame's left edge at 220, so neither the line's thickness nor
// its smoothing can reach it and the tests can demand zero differing pixels.
const char kBarePart[] = "200x240+0+0";
// Covers x 210 to 309 and y 130 to 229. The frame spans 220 to 300 by 140 to 210, so its whole
// outline lies inside with at least 10 pixels to spare. An outline one pixel thick would already
// be about 300 pixels long, which is why the tests ask for more than 100 differences.
const char kFramedPart[] = "100x100+210+130";
// Bounds for what a dialog shows before the test answers it.
constexpr int kPreviewTimeoutMs = 5000;
constexpr int kQuestionTimeoutMs = 10000;

// Fixture for the tests of upload, copy, print and cancel. It keeps desktop side effects inside
// the test's home and provides a window with one annotation in a known place, so that an output
// can be compared with the bare capture.
class EditingWindowOutput : public EditingWindowTest {
protected:
    void SetUp() override
    {
        EditingWindowTest::SetUp();
        home().setValue("storage_hidden_location", homePath() + "/.brindle");
        installOpenerStandIn();
    }

    // PATH and the record variable belong to the whole process, so they are put back here;
    // otherwise a later test in the same binary would go on finding this test's script.
    void TearDown() override
    {
        EditingWindowTest::TearDown();
        if (m_hadPath)
            ::setenv("PATH", m_path.c_str(), 1);
        ::unsetenv("TQ_TEST_OPENER_RECORD");
    }

    // An xdg-open of the test's own, first on PATH: it writes each argument it got,
    // followed by a NUL, to the record file.
    void installOpenerStandIn()
    {
        const std::string bin = homePath() + "/bin";
        fs::create_directories(bin);
        // The script must carry exactly this name, since the program finds it by a PATH lookup. It
        // writes to a ".part" file and then renames it, so once the record file exists it is
        // complete and openerArguments() cannot read half of it.
        const std::string script = bin + "/xdg-open";
        editing_test::writeFile(script,
                                "#!/bin/sh\n"
                                "printf '%s\\0' \"$@\" > \"$TQ_TEST_OPENER_RECORD.part\"\n"
                                "mv \"$TQ_TEST_OPENER_RECORD.part\" \"$TQ_TEST_OPENER_RECORD\"\n");
        ::chmod(script.c_str(), 0755);
        // The script inherits this path through the environment, so the variable must be set
        // before the code under test starts the opener.
        m_openerRecord = homePath() + "/opener-record";
        ::setenv("TQ_TEST_OPENER_RECORD", m_openerRecord.c_str(), 1);
        if (const char* path = std::getenv("PATH")) {
            m_hadPath = true;
            // Copied into a string before setenv changes PATH, because the pointer from getenv
            // need not stay valid after that.
            m_path = path;
        }
        ::setenv("PATH", (bin + ":" + m_path).c_str(), 1);
    }

    // The arguments the stand-in got; empty when it has not run within the time.
    std::vector<std::string> openerArguments(int waitMs = 3000)
    {
        waitUntil([&] { return fs::exists(m_openerRecord); }, std::chrono::milliseconds(waitMs));
        std::vector<std::string> args;
        const std::string record = editing_test::readFile(m_openerRecord);
        std::string current;
        // An argument is stored when its closing NUL is met. The bytes "/a b", NUL therefore give
        // one element, "/a b", and an empty record gives an empty list.
        for (char c : record) {
            if (c == '\0') {
                args.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        return args;
    }

    // Opens a window on a fresh capture and draws one frame with simulated mouse events, as a user
    // would. When capturePath is given it receives the path of the untouched capture, which the
    // tests use as the reference for the parts that must not have changed.
    SelectionWindowWidget& openFramedWindow(std::string* capturePath = nullptr)
    {
        const std::string capture = makeCapture(kCaptureWidth, kCaptureHeight, 11);
        if (capturePath)
            *capturePath = capture;
        SelectionWindowWidget& window = openWindow(capture);
        // The drag only draws a frame while the window is in this mode. Going back to normal mode
        // afterwards leaves the frame as a finished item that can be selected.
        window.setEditMode(Mode::EDIT_MODE_FRAME_ADD);
        annotation_test::SceneMouse mouse(*window.scene());
        mouse.drag(kFrameRect.topLeft(), kFrameRect.bottomRight());
        window.setEditMode(Mode::EDIT_MODE_NORMAL);
        // Selected, the frame would show its handles: the outputs must not.
        for (QGraphicsItem* item : window.scene()->items())
            if (item->type() == AnnotationFrame::Type)
                item->setSelected(true);
        return window;
    }

    // Types at the end of whatever the box holds, so repeated calls add up: "dup" followed by "2"
    // makes "dup2". The duplicate-name test relies on this for its second attempt.
    void typeFileName(SelectionWindowWidget& window, const char* name)
    {
        QLineEdit* box = window.actionToolbar()->fileNameBox();
        box->setCursorPosition(box->text().size());
        QTest::keyClicks(box, name);
    }

    std::string m_openerRecord;
    std::string m_path;
    bool m_hadPath = false;
};

// ---------------------------------------------------------------------------------------
// Upload

TEST_F(EditingWindowOutput,
       UploadWritesImageWithAnnotationsIntoScreenshotsAnnouncesOpensFolderAndQuits)
{
    const std::string cloud = homePath() + "/cloud";
    fs::create_directories(cloud);
    // Only the synchronised home is set here, without a stored screenshot folder, so the upload
    // has to create "Screenshots" below it and remember the result. A fresh Settings object is
    // asked for that stored value further down.
    home().setValue("Cloud_Home_Folder_ember2", cloud);
    std::string capture;
    SelectionWindowWidget& window = openFramedWindow(&capture);
    typeFileName(window, "myshot");
    QSignalSpy announced(&window, &SelectionWindowWidget::signal_uploadImageComplete);

    // The real button is clicked instead of calling uploadScreenshot(), so the connection between
    // toolbar and window is covered as well.
    EXPECT_TRUE(runAndCheckQuit(
        [&] { window.actionToolbar()->findChild<QPushButton*>("button_upload")->click(); }));

    const std::string folder = cloud + "/Screenshots";
    const std::string file = folder + "/myshot.png";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(Settings().getScreenshotFolderLocation(), folder);
    // Asserted before front() is used, which would be undefined on an empty spy. The signal's
    // first argument is the full path of the written file.
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.front().front().toString().toStdString(), file);
    // Where nothing was drawn the file holds the capture's pixels; the frame is there.
    EXPECT_EQ(differingPixels(file, capture, kBarePart), 0);
    EXPECT_GT(differingPixels(file, capture, kFramedPart), 100);
    // The frame's top edge in the selected colour.
    const RgbImage written = RgbImage::load(file);
    // Column 260 is the middle of the frame's top edge, which runs from 220 to 300. The rows 134
    // to 146 reach six pixels to either side of its nominal y of 140, so the check depends on the
    // colour and not on the exact row where the line is drawn.
    ASSERT_FALSE(written.isEmpty());
    bool edgeFound = false;
    for (int y = 134; y <= 146; ++y)
        edgeFound = edgeFound || written.at(260, y) == Rgb{255, 0, 4};
    EXPECT_TRUE(edgeFound);
    // Nothing else in the synchronised folder: no temporary file stayed.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(openerArguments(), std::vector<std::string>{folder});
}

// The folder is created under its literal name, so the upload itself can succeed. If that name
// went through a shell, the semicolons and the command substitution would run touch and leave
// marker files behind, and the opener would get a name split at the space.
TEST_F(EditingWindowOutput, UploadIntoAStoredFolderNeverReachesAShellWithItsName)
{
    // A folder name that a shell would split and run.
    const std::string folder = homePath() + "/sync dir;touch pwned;$(touch pwned2)";
    fs::create_directories(folder);
    home().setValue("screenshot_folder_location", folder);
    SelectionWindowWidget& window = openWindow(makeCapture(60, 40));
    typeFileName(window, "plain");
    EXPECT_TRUE(runAndCheckQuit([&] { window.uploadScreenshot(); }));
    EXPECT_TRUE(fs::exists(folder + "/plain.png"));
    EXPECT_EQ(openerArguments(), std::vector<std::string>{folder});
    EXPECT_FALSE(fs::exists(homePath() + "/pwned"));
    EXPECT_FALSE(fs::exists(homePath() + "/pwned2"));
    // A shell would start in this process's working directory, where a relative "touch pwned"
    // would put its file, so that place is looked at as well as the home.
    EXPECT_FALSE(fs::exists("pwned"));
}

// Uses recognisable text instead of a PNG as the existing file, so that even a rewrite with a
// valid image would show up. The refusal must leave the window usable, which the second half
// proves by uploading under a longer name from the same window.
TEST_F(EditingWindowOutput, UploadNeverReplacesAFileOfTheSameNameAndLetsTheUserPickAnother)
{
    const std::string folder = homePath() + "/Screenshots";
    fs::create_directories(folder);
    editing_test::writeFile(folder + "/dup.png", "someone else's file");
    home().setValue("screenshot_folder_location", folder);
    SelectionWindowWidget& window = openWindow(makeCapture(60, 40));
    typeFileName(window, "dup");
    QSignalSpy announced(&window, &SelectionWindowWidget::signal_uploadImageComplete);
    {
        // The inner block ends the catcher before the second upload, which is expected to go
        // through without a message.
        MessageBoxCatcher catcher;
        EXPECT_FALSE(runAndCheckQuit([&] { window.uploadScreenshot(); }, kStaysOpenMs));
        ASSERT_EQ(catcher.boxes().size(), 1u);
        EXPECT_EQ(catcher.boxes()[0].title, QStringLiteral("Brindle Zovodev"));
        EXPECT_TRUE(catcher.boxes()[0].text.contains(QStringLiteral("already exists")));
        EXPECT_TRUE(catcher.boxes()[0].text.contains(QStringLiteral("dup.png")));
    }
    EXPECT_EQ(editing_test::readFile(folder + "/dup.png"), "someone else's file");
    EXPECT_EQ(announced.count(), 0);
    EXPECT_TRUE(window.isVisible());
    // 200 ms is enough for a negative check: it gives a wrongly started opener time to write its
    // record without holding up the test for the default three seconds.
    EXPECT_TRUE(openerArguments(200).empty());

    // Another name goes through.
    typeFileName(window, "2");
    EXPECT_TRUE(runAndCheckQuit([&] { window.uploadScreenshot(); }));
    EXPECT_TRUE(fs::exists(folder + "/dup2.png"));
    EXPECT_EQ(announced.count(), 1);
}

TEST_F(EditingWindowOutput, UploadFailuresTellTheUserAndKeepTheWindowOpen)
{
    // One row of the table: prepare() brings the settings and the disk into the failing state just
    // before the window opens, and message is the exact text the user must see. The rows run in
    // order and share one home, so each prepare() sets every setting its case depends on.
    struct FailureCase {
        const char* name;
        std::function<void()> prepare;
        bool readableCapture;
        QString defaultName;  // empty: the window's own
        QString message;
    };
    const std::string outside = homePath() + "/outside";
    // Each message names what failed ({name}: the window's file name) and why.
    const QString homeText = QString::fromStdString(homePath());
    // These two live outside the table because the prepare lambdas fill them by reference and the
    // emptiness checks after the loop still need both folders in place. Declared inside a lambda,
    // they would be gone before the upload ran.
    std::unique_ptr<tqtest::ClosedFolder> closed;
    std::unique_ptr<tqtest::FullDisk> full;
    std::vector<FailureCase> cases = {
        {"stored folder is gone",
         [&] { home().setValue("screenshot_folder_location", homePath() + "/gone/Screenshots"); },
         true,
         {},
         QStringLiteral("Failed to upload screenshot file. Please try again.\n[") + homeText +
             QStringLiteral("/gone/Screenshots/{name}]: No such file or directory")},
        {"no synchronised folder known",
         [&] {
             // An empty stored folder makes the upload fall back to the synchronised home. With
             // that empty too, there is nowhere left to create "Screenshots", and the message has
             // no path to name.
             home().setValue("screenshot_folder_location", "");
             home().setValue("Cloud_Home_Folder_ember2", "");
         },
         true,
         {},
         QStringLiteral("Can't create Brindle Screenshots folder to upload. Please try again.\n"
                        "no synchronised home folder is set")},
        {"relative synchronised folder",
         [&] {
             // Were a relative home accepted, it would be resolved against the working directory.
             // The check after the loop makes sure that no such folder appeared there.
             home().setValue("screenshot_folder_location", "");
             home().setValue("Cloud_Home_Folder_ember2", "relative-cloud-home");
         },
         true,
         {},
         QStringLiteral("Can't create Brindle Screenshots folder to upload. Please try again.\n"
                        "[relative-cloud-home]: the synchronised home folder is not an absolute "
                        "path")},
        {"Screenshots cannot be made",
         [&] {
             home().setValue("screenshot_folder_location", "");
             // A file where the folder should go.
             fs::create_directories(homePath() + "/cloud2");
             // A plain file already holds the name, so creating the folder fails with "Not a
             // directory" instead of counting as already done.
             editing_test::writeFile(homePath() + "/cloud2/Screenshots", "x");
             home().setValue("Cloud_Home_Folder_ember2", homePath() + "/cloud2");
         },
         true,
         {},
         QStringLiteral("Can't create Brindle Screenshots folder to upload. Please try again.\n[") +
             homeText + QStringLiteral("/cloud2/Screenshots]: Not a directory")},
        {"unreadable capture",
         [&] {
             fs::create_directories(homePath() + "/ok");
             home().setValue("screenshot_folder_location", homePath() + "/ok");
         },
         false,
         {},
         QStringLiteral("Failed to upload screenshot file. Please try again.\n[") + homeText +
             QStringLiteral("/ok/{name}]: there is no image to write")},
        {"a name that leaves the folder",
         [&] {
             // The nested folder gives "../outside" a writable parent to escape into: without the
             // name check, the result would be ok/outside.png, which is looked for after the loop.
             fs::create_directories(homePath() + "/ok/inner");
             home().setValue("screenshot_folder_location", homePath() + "/ok/inner");
         },
         true, QStringLiteral("../outside"),
         QStringLiteral("Filename [../outside.png] is not valid.\n File is not saved!")},
        {"a name the system cannot take",
         [&] {
             // A name of 300 letters exceeds the 255 bytes that common Linux file systems allow
             // for one name, so the refusal comes from the system and its own error text must
             // reach the user.
             fs::create_directories(homePath() + "/long");
             home().setValue("screenshot_folder_location", homePath() + "/long");
         },
         true, QString(300, QLatin1Char('a')),
         QStringLiteral("Failed to upload screenshot file. Please try again.\n[") + homeText +
             QStringLiteral("/long/{name}]: File name too long")},
        {"a name held by a dangling link",
         [&] {
             fs::create_directories(homePath() + "/linked");
             // The target does not exist, so a check that follows links would call the name free.
             // The link still occupies the name, and the upload must treat it as a duplicate.
             fs::create_symlink("../outside/victim.png", homePath() + "/linked/victim.png");
             home().setValue("screenshot_folder_location", homePath() + "/linked");
         },
         true, QStringLiteral("victim"),
         QStringLiteral("A screenshot named [victim.png] already exists in the Screenshots folder. "
                        "Please choose another name.")},
        {"a folder nobody may write",
         [&] {
             const std::string folder = homePath() + "/closed";
             // The error text is taken from the helper's writeError() instead of being spelled
             // out, so the expected message follows whatever error the closed folder gives for
             // this process.
             closed = std::make_unique<tqtest::ClosedFolder>(folder);
             home().setValue("screenshot_folder_location", folder);
         },
         true,
         {},
         QStringLiteral("Failed to upload screenshot file. Please try again.\n[") + homeText +
             QStringLiteral("/closed/{name}]: ") +
             QString::fromLatin1(std::strerror(tqtest::ClosedFolder::writeError()))},
    };
    // The full disk needs a mounted tmpfs, which not every environment permits. Where it is not
    // available this row is left out and the other cases still run.
    if (tqtest::TmpfsMount::available()) {
        cases.push_back({"a full disk",
                         [&] {
                             const std::string folder = homePath() + "/full";
                             full = std::make_unique<tqtest::FullDisk>(folder);
                             fs::create_directories(folder + "/Screenshots");
                             home().setValue("screenshot_folder_location", folder + "/Screenshots");
                         },
                         true,
                         {},
                         QStringLiteral("Failed to upload screenshot file. Please try again.\n[") +
                             homeText +
                             QStringLiteral("/full/Screenshots/{name}]: No space left on device")});
    }
    // The spy and the catcher are created anew for each row, so a count of one message and no
    // announcement refers to that row alone. The row's name is attached to any failure by
    // SCOPED_TRACE.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const std::string capture =
            c.readableCapture ? makeCapture(40, 30) : homePath() + "/missing.png";
        SelectionWindowWidget& window = openWindow(capture);
        if (!c.defaultName.isEmpty())
            window.actionToolbar()->setFileName(QString(), c.defaultName);
        QSignalSpy announced(&window, &SelectionWindowWidget::signal_uploadImageComplete);
        MessageBoxCatcher catcher;
        EXPECT_FALSE(runAndCheckQuit([&] { window.uploadScreenshot(); }, kStaysOpenMs));
        ASSERT_EQ(catcher.boxes().size(), 1u);
        const ShownBox& box = catcher.boxes()[0];
        EXPECT_EQ(box.title, QStringLiteral("Brindle Zovodev"));
        QString message = c.message;
        // The file name is read from the toolbar of the open window, because for rows without a
        // defaultName it is not known when the table is built. For "unreadable capture" the
        // placeholder turns into the window's own name behind the /ok/ path.
        message.replace(QStringLiteral("{name}"), window.actionToolbar()->fileName());
        EXPECT_EQ(box.text, message);
        EXPECT_TRUE(box.stayOnTop && box.applicationModal && box.hasIcon);
        EXPECT_EQ(box.buttonCount, 1);
        EXPECT_EQ(announced.count(), 0);
        EXPECT_TRUE(window.isVisible());
    }
    // Nothing was written below the working directory.
    EXPECT_FALSE(fs::exists("relative-cloud-home"));
    EXPECT_FALSE(fs::exists(outside + ".png"));
    EXPECT_FALSE(fs::exists(homePath() + "/ok/outside.png"));
    EXPECT_FALSE(fs::exists(outside + "/victim.png"));
    // No failure left a file or a temporary one behind.
    for (const char* folder : {"/long", "/closed", "/full/Screenshots"}) {
        // The existence test lets the loop pass over "/full/Screenshots" when the full disk row
        // was left out; is_empty would throw on a missing folder.
        if (fs::exists(homePath() + folder)) {
            EXPECT_TRUE(fs::is_empty(homePath() + folder)) << folder;
        }
    }
    EXPECT_TRUE(openerArguments(200).empty());
}

// ---------------------------------------------------------------------------------------
// Copy

TEST_F(EditingWindowOutput, CopyPutsTheImageOnTheClipboardAndShowsTheNotice)
{
    std::string capture;
    SelectionWindowWidget& window = openFramedWindow(&capture);
    // Copying must leave the window open, so no quit is expected within the 50 ms. The short wait
    // also matters for the notice, which is examined while it is still showing.
    EXPECT_FALSE(runAndCheckQuit(
        [&] { window.actionToolbar()->findChild<QPushButton*>("button_cpyToClipboard")->click(); },
        50));

    PopupWindowWidget* notice = window.notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->infoLabel()->text(),
              QStringLiteral("Image has been copied to the clipboard!"));
    EXPECT_EQ(notice->size(), QSize(388, 81));
    // Centred on the screen (no window manager: the work area is the screen), to a pixel.
    EXPECT_LE((notice->geometry().center() - QPoint(kScreenWidth / 2, kScreenHeight / 2))
                  .manhattanLength(),
              2);
    EXPECT_TRUE(notice->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // openFramedWindow() had selected the frame. An empty selection here shows that copying
    // cleared it, which keeps the handles out of the picture.
    EXPECT_TRUE(window.scene()->selectedItems().isEmpty());
    EXPECT_EQ(window.editMode(), Mode::EDIT_MODE_NORMAL);

    // xclip asks this process for the image while the window is open.
    const std::string pasted = homePath() + "/pasted.png";
    tqtest::ProcessOptions toPasted;
    toPasted.stdoutPath = pasted;
    ChildProcess xclip({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, toPasted);
    std::optional<int> exit;
    // On X11 the clipboard's owner delivers the data on request, so this process must keep
    // handling events while xclip waits. A blocking wait would leave both sides stuck; polling
    // with a zero timeout and qWait(25) keeps the loop turning, for 200 rounds or about five
    // seconds at most.
    for (int i = 0; i < 200 && !(exit = xclip.waitForExit(std::chrono::milliseconds(0))); ++i)
        QTest::qWait(25);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, 0);
    EXPECT_EQ(differingPixels(pasted, capture, kBarePart), 0);
    EXPECT_GT(differingPixels(pasted, capture, kFramedPart), 100);
    // The whole capture has to arrive in its original size, not just the region around the
    // annotation.
    EXPECT_EQ(toolOutput({"identify", "-format", "%w %h", pasted}), "320 240");
}

// ---------------------------------------------------------------------------------------
// Print

TEST_F(EditingWindowOutput, PrintPreviewComesInFrontAndTheWindowReturnsOnTopAfterwards)
{
    SelectionWindowWidget& window = openWindow(makeCapture(120, 90));
    // The two signals bracket the preview. Their counts tell apart a preview that was rejected,
    // after which the window is shown again, from one that was accepted.
    QSignalSpy hidden(&window, &SelectionWindowWidget::hideAll);
    QSignalSpy shown(&window, &SelectionWindowWidget::showAll);

    // The defaults are the opposite of what is expected, so the checks fail if the driver never
    // fills them in.
    struct Seen {
        bool windowOnTop = true;
        bool modal = false;
        int pages = 0;
    } seen;
    bool acceptPreview = false;
    // The driver handles both previews of this test. It reads acceptPreview by reference at the
    // time of each preview, so the first is rejected and the second, after the flag is set, is
    // accepted.
    WindowDriver driver(
        [](QWidget* w) { return qobject_cast<QPrintPreviewDialog*>(w) != nullptr; },
        [&](QWidget* w) {
            auto* dialog = qobject_cast<QPrintPreviewDialog*>(w);
            seen.windowOnTop = window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            seen.modal = dialog->isModal();
            // Put off with a zero timer so that the handler returns first and the dialog's own
            // event loop does the rest. The pages appear only once the preview has been laid out,
            // hence the bounded wait; on a timeout pages stays 0 and the dialog is still closed,
            // so the test fails instead of hanging.
            QTimer::singleShot(0, dialog, [&, dialog] {
                auto* preview = dialog->findChild<QPrintPreviewWidget*>();
                if (QTest::qWaitFor([preview] { return preview && preview->pageCount() > 0; },
                                    kPreviewTimeoutMs))
                    seen.pages = preview->pageCount();
                if (acceptPreview)
                    dialog->accept();
                else
                    dialog->reject();
            });
        });
    window.actionToolbar()->findChild<QPushButton*>("button_print")->click();
    ASSERT_EQ(driver.handled(), 1);
    EXPECT_FALSE(seen.windowOnTop);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.pages, 1);
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.toolbarsVisible());

    // In the second round the preview is accepted: hideAll goes from 1 to 2 while showAll stays at
    // 1. The stay-on-top flag must nevertheless be back.
    acceptPreview = true;
    window.printScreenshot();
    EXPECT_EQ(driver.handled(), 2);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(hidden.count(), 2);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(EditingWindowOutput, PrintToPdfPutsTheWholeImageOnThePage)
{
    // Four quadrants of plain colours.
    const std::string capture = homePath() + "/quadrants.png";
    // Builds a 400x300 image, red and green above blue and yellow. Distinct corners make a crop, a
    // mirrored page or a wrong rotation visible, which an image of one colour would hide.
    ASSERT_EQ(runProcess({"convert", "(", "-size", "200x150", "xc:#ff0000", "xc:#00ff00", "+append",
                          ")", "(", "-size", "200x150", "xc:#0000ff", "xc:#ffff00", "+append", ")",
                          "-append", capture})
                  .exitCode,
              0);
    SelectionWindowWidget& window = openWindow(capture);
    const std::string pdf = homePath() + "/print.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    // Given a printer set to PDF output, the drawing code can be tested without the preview dialog
    // and without a printer on the machine.
    window.printImage(&printer);
    ASSERT_TRUE(fs::exists(pdf));

    const std::string pagePrefix = homePath() + "/page";
    // At 40 dots per inch the page stays small enough to scan pixel by pixel. With -singlefile the
    // output is named page.png, without a page number added.
    ASSERT_EQ(runProcess({"pdftoppm", "-r", "40", "-png", "-singlefile", pdf, pagePrefix}).exitCode,
              0);
    const RgbImage page = RgbImage::load(pagePrefix + ".png");
    ASSERT_FALSE(page.isEmpty());

    // The bounding box of each quadrant's colour on the page.
    struct Box {
        // Starts inside out, so the first add() replaces all four edges. A colour that is never
        // found keeps right at -1 and left at 1048576, giving a width of -1048576, and the check
        // for more than 10 then fails as it should.
        int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
        void add(int x, int y)
        {
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
        int width() const { return right - left + 1; }
        int height() const { return bottom - top + 1; }
    };
    // The tolerance absorbs small colour shifts from the conversion to PDF and back. Neighbouring
    // quadrants differ by 255 in at least one channel and white paper differs from each of the
    // four colours as much, so a limit of 40 cannot confuse them.
    const auto close = [](Rgb a, Rgb b) {
        return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40;
    };
    Box red, green, blue, yellow;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const Rgb p = page.at(x, y);
            if (close(p, Rgb{255, 0, 0}))
                red.add(x, y);
            if (close(p, Rgb{0, 255, 0}))
                green.add(x, y);
            if (close(p, Rgb{0, 0, 255}))
                blue.add(x, y);
            if (close(p, Rgb{255, 255, 0}))
                yellow.add(x, y);
        }
    }
    ASSERT_GT(red.width(), 10);
    // The quadrants in their places, the image as wide as the printable area allows and
    // kept at 4:3.
    EXPECT_LT(red.right, green.left + 2);
    EXPECT_LT(red.bottom, blue.top + 2);
    EXPECT_NEAR(yellow.left, green.left, 2);
    EXPECT_NEAR(yellow.top, blue.top, 2);
    // Measured from the outer edges of opposite quadrants, so the result is the size of the whole
    // image. 400 by 300 gives 1.333, and the 0.05 margin covers rounding to whole pixels at this
    // low resolution.
    const int width = green.right - red.left + 1;
    const int height = blue.bottom - red.top + 1;
    EXPECT_NEAR(static_cast<double>(width) / height, 4.0 / 3.0, 0.05);
    EXPECT_GT(width, page.width() / 2);
    // A position above zero means that the page margin was kept and that the image was not cut off
    // at the left or top.
    EXPECT_GT(red.left, 0);
    EXPECT_GT(red.top, 0);
}

// ---------------------------------------------------------------------------------------
// Save

class EditingWindowSave : public EditingWindowOutput {
protected:
    void SetUp() override
    {
        EditingWindowOutput::SetUp();
        m_pictures = homePath() + "/Pictures";
        fs::create_directories(m_pictures);
    }

    // Fills the save dialog's name box with `name` and presses Save.
    static void typeIntoDialog(QWidget* widget, const QString& name)
    {
        auto* dialog = qobject_cast<PngSaveDialog*>(widget);
        auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(box, nullptr);
        box->setText(name);
        // As the Save button does.
        QTimer::singleShot(0, dialog, &PngSaveDialog::accept);
    }

    static bool isSaveDialog(QWidget* w) { return qobject_cast<PngSaveDialog*>(w) != nullptr; }

    std::string m_pictures;
};

TEST_F(EditingWindowSave, DialogOpensInPicturesAndTheNamedFileIsWrittenWithPngAdded)
{
    std::string capture;
    SelectionWindowWidget& window = openFramedWindow(&capture);
    QString directory;
    // Both flags start at the wrong value, so a dialog that never appeared cannot pass the checks
    // below.
    bool native = true;
    bool saveMode = false;
    WindowDriver driver(isSaveDialog, [&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        directory = dialog->directory().absolutePath();
        // Qt's own dialog is required because the tests reach into it for its name box; a native
        // one would not expose these child widgets.
        native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
        saveMode = dialog->acceptMode() == QFileDialog::AcceptSave;
        typeIntoDialog(w, QStringLiteral("saved"));
    });
    EXPECT_TRUE(runAndCheckQuit(
        [&] { window.actionToolbar()->findChild<QPushButton*>("button_save")->click(); }));
    EXPECT_EQ(directory.toStdString(), m_pictures);
    EXPECT_FALSE(native);
    EXPECT_TRUE(saveMode);
    const std::string file = m_pictures + "/saved.png";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(differingPixels(file, capture, kBarePart), 0);
    EXPECT_GT(differingPixels(file, capture, kFramedPart), 100);
}

TEST_F(EditingWindowSave, DialogAsksBeforeReplacingTheFileThatWouldBeWritten)
{
    editing_test::writeFile(m_pictures + "/keep.png", "old");
    editing_test::writeFile(m_pictures + "/x.PNG.png", "old too");
    SelectionWindowWidget& window = openWindow(makeCapture(60, 40));

    // "keep" becomes keep.png before the question; the user says No and, back in the
    // dialog once the question has gone, cancels it.
    std::vector<QString> questions;
    // A QPointer becomes null when the dialog is destroyed, so the late timers can still call
    // cancelSaveDialog without touching a dead object.
    QPointer<QFileDialog> saveDialog;
    const auto cancelSaveDialog = [&saveDialog] {
        if (saveDialog)
            saveDialog->reject();
    };
    // Two drivers work together here: one answers the question, the other fills in the dialog that
    // raised it. The question runs inside the dialog's accept(), so both windows are open at once.
    WindowDriver answerNo(
        [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
        [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            questions.push_back(box->text());
            // The dialog may only be rejected after the nested question is finished. Waiting for
            // the box's destruction and then one more turn of the event loop makes sure that
            // control is back in the dialog.
            QObject::connect(box, &QObject::destroyed,
                             [&] { QTimer::singleShot(0, saveDialog, cancelSaveDialog); });
            QTimer::singleShot(0, box, [box] { box->button(QMessageBox::No)->click(); });
        });
    int dialogs = 0;
    WindowDriver dialog(isSaveDialog, [&](QWidget* w) {
        ++dialogs;
        saveDialog = qobject_cast<QFileDialog*>(w);
        typeIntoDialog(w, QStringLiteral("keep"));
        // Without the question the dialog would stay open: cancelled after a bound.
        QTimer::singleShot(kQuestionTimeoutMs, w, cancelSaveDialog);
    });
    EXPECT_FALSE(runAndCheckQuit([&] { window.saveScreenshot(); }, kStaysOpenMs));
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("keep.png"))) << questions[0].toStdString();
    EXPECT_EQ(editing_test::readFile(m_pictures + "/keep.png"), "old");
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.toolbarsVisible());
}

TEST_F(EditingWindowSave, DanglingLinkAtTheNameIsAskedAboutAndReplacedNeverWrittenThrough)
{
    // The target folder really exists here, so saving through the link would succeed and create
    // outside/victim.png. That makes the final check for an empty folder meaningful.
    const std::string outside = homePath() + "/outside";
    fs::create_directories(outside);
    fs::create_symlink("../outside/victim.png", m_pictures + "/victim.png");
    SelectionWindowWidget& window = openWindow(makeCapture(60, 40));
    std::vector<QString> questions;
    WindowDriver answerYes([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                           [&](QWidget* w) {
                               auto* box = qobject_cast<QMessageBox*>(w);
                               questions.push_back(box->text());
                               QTimer::singleShot(
                                   0, box, [box] { box->button(QMessageBox::Yes)->click(); });
                           });
    WindowDriver dialog(isSaveDialog, [&](QWidget* w) { typeIntoDialog(w, "victim"); });
    EXPECT_TRUE(runAndCheckQuit([&] { window.saveScreenshot(); }));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("victim.png"))) << questions[0].toStdString();
    // The link gave way to the saved file; nothing reached the folder it pointed into.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_pictures + "/victim.png")));
    EXPECT_EQ(RgbImage::load(m_pictures + "/victim.png").width(), 60);
    EXPECT_TRUE(fs::is_empty(outside));
}

// The typed name "x.PNG" does not count as having the suffix, so it becomes "x.PNG.png". The
// question must name that final file, because that is the one about to be replaced; asking about
// "x.PNG" would find nothing and overwrite it without a word.
TEST_F(EditingWindowSave, NameWithAnotherSuffixGetsPngBeforeTheQuestionToo)
{
    editing_test::writeFile(m_pictures + "/x.PNG.png", "old");
    const std::string capture = makeCapture(60, 40);
    SelectionWindowWidget& window = openWindow(capture);
    std::vector<QString> questions;
    WindowDriver answerYes([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                           [&](QWidget* w) {
                               auto* box = qobject_cast<QMessageBox*>(w);
                               questions.push_back(box->text());
                               QTimer::singleShot(
                                   0, box, [box] { box->button(QMessageBox::Yes)->click(); });
                           });
    WindowDriver dialog(isSaveDialog,
                        [&](QWidget* w) { typeIntoDialog(w, QStringLiteral("x.PNG")); });
    EXPECT_TRUE(runAndCheckQuit([&] { window.saveScreenshot(); }));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("x.PNG.png"))) << questions[0].toStdString();
    EXPECT_FALSE(fs::exists(m_pictures + "/x.PNG"));
    // Without a region the whole images are compared. Zero differences prove that the old text was
    // really replaced after the Yes.
    EXPECT_EQ(differingPixels(m_pictures + "/x.PNG.png", capture), 0);
}

TEST_F(EditingWindowSave, CancelledDialogLeavesEverythingAsItWas)
{
    SelectionWindowWidget& window = openWindow(makeCapture(60, 40));
    WindowDriver dialog(isSaveDialog, [](QWidget* w) {
        QTimer::singleShot(0, w, [w] { qobject_cast<QFileDialog*>(w)->reject(); });
    });
    // Cancelling is a choice and not an error, so the catcher must stay empty: a message here
    // would mean that the empty result was handled as a failed save.
    MessageBoxCatcher catcher;
    EXPECT_FALSE(runAndCheckQuit([&] { window.saveScreenshot(); }, kStaysOpenMs));
    EXPECT_EQ(dialog.handled(), 1);
    EXPECT_TRUE(catcher.boxes().empty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.toolbarsVisible());
    EXPECT_TRUE(fs::is_empty(m_pictures));
}

TEST_F(EditingWindowSave, ForbiddenCharactersInTheNameAreRefusedWithTheInvalidFilenameBox)
{
    SelectionWindowWidget& window = openWindow(makeCapture(60, 40));
    // Each name holds one forbidden character between two ordinary letters, so a failure points at
    // that character.
    for (const char* name : {"a?b", "a<b", "a>b", "a\"b", "a:b", "a*b", "a|b"}) {
        SCOPED_TRACE(name);
        const QString path =
            QString::fromStdString(m_pictures) + QLatin1Char('/') + QLatin1String(name);
        // The provider takes the place of the dialog and returns the path directly, so the check
        // of the name is tested in the window itself, whatever a dialog might do with such input.
        window.setSaveFileNameProvider(
            [path](QWidget*, const QString&, const QString&, const QString&) { return path; });
        MessageBoxCatcher catcher;
        EXPECT_FALSE(runAndCheckQuit([&] { window.saveScreenshot(); }, kStaysOpenMs));
        ASSERT_EQ(catcher.boxes().size(), 1u);
        EXPECT_EQ(catcher.boxes()[0].title, QStringLiteral("Brindle Zovodev - Invalid Filename"));
        EXPECT_EQ(catcher.boxes()[0].text,
                  QStringLiteral("Filename [") + QLatin1String(name) +
                      QStringLiteral("] is not valid.\n File is not saved!"));
        EXPECT_TRUE(catcher.boxes()[0].stayOnTop && catcher.boxes()[0].hasIcon);
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.toolbarsVisible());
    }
    EXPECT_TRUE(fs::is_empty(m_pictures));

    // A backslash is no reason to refuse.
    const QString backslash = QString::fromStdString(m_pictures) + QStringLiteral("/a\\b");
    window.setSaveFileNameProvider([backslash](QWidget*, const QString&, const QString&,
                                               const QString&) { return backslash; });
    EXPECT_TRUE(runAndCheckQuit([&] { window.saveScreenshot(); }));
    EXPECT_TRUE(fs::exists(m_pictures + "/a\\b.png"));
}

TEST_F(EditingWindowSave, UnwritableFolderShowsTheErrorAndTheWorkStaysOpen)
{
    // A folder this process cannot write to. Root writes into a mode 0555 folder, so for
    // root the folder is one of the kernel's, where no file can be made.
    std::string folder = homePath() + "/readonly";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0555);
    // Asks the system instead of comparing user ids, so any process that may write despite the
    // mode, such as one run by root, gets the fallback folder.
    const bool writable = ::access(folder.c_str(), W_OK) == 0;
    if (writable)
        folder = "/proc";
    const QString path = QString::fromStdString(folder) + QStringLiteral("/shot");

    std::string capture;
    SelectionWindowWidget& window = openFramedWindow(&capture);
    window.setSaveFileNameProvider(
        [path](QWidget*, const QString&, const QString&, const QString&) { return path; });
    MessageBoxCatcher catcher;
    EXPECT_FALSE(runAndCheckQuit([&] { window.saveScreenshot(); }, kStaysOpenMs));
    ASSERT_EQ(catcher.boxes().size(), 1u);
    EXPECT_EQ(catcher.boxes()[0].title, QStringLiteral("Brindle Zovodev"));
    // Only the start of the message is compared, because the reason that follows depends on which
    // of the two folders was used. The path carries ".png" although the provider left it out, so
    // the suffix is added before the write is tried.
    EXPECT_TRUE(catcher.boxes()[0].text.startsWith(
        QStringLiteral("Failed to save screenshot file [") + path + QStringLiteral(".png]")))
        << catcher.boxes()[0].text.toStdString();
    EXPECT_FALSE(fs::exists(folder + "/shot.png"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.toolbarsVisible());
    // The annotation is still there for the next try.
    EXPECT_GT(window.scene()->items().size(), 0);
    ::chmod((homePath() + "/readonly").c_str(), 0755);
}

// ---------------------------------------------------------------------------------------
// Cancel

TEST_F(EditingWindowOutput, CancelFromEitherToolbarQuits)
{
    SelectionWindowWidget& window = openWindow(makeCapture(60, 40));
    EXPECT_TRUE(runAndCheckQuit(
        [&] { window.actionToolbar()->findChild<QPushButton*>("button_close")->click(); }));
    SelectionWindowWidget& again = openWindow(makeCapture(60, 40));
    EXPECT_TRUE(runAndCheckQuit([&] {
        // Sent straight to the edit toolbar, so the test does not depend on which window has the
        // keyboard focus, something that is unreliable without a window manager.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(again.editToolbar(), &escape);
    }));
}

// ---------------------------------------------------------------------------------------
// Ways out taken while start-up still processes pending events, before the event loop runs
// (a hub that does not answer keeps it waiting a few seconds)

TEST_F(EditingWindowOutput, WaysOutTakenBeforeTheEventLoopRunsEndItOnceItDoes)
{
    const std::string folder = homePath() + "/Screenshots";
    fs::create_directories(folder);
    home().setValue("screenshot_folder_location", folder);
    // One way of leaving the window, with the name that appears in failure output and that also
    // decides whether an upload announcement is expected.
    struct Way {
        const char* name;
        std::function<void(SelectionWindowWidget&)> take;
    };
    int dialogs = 0;
    const Way ways[] = {
        {"cancel",
         [](SelectionWindowWidget& w) {
             w.actionToolbar()->findChild<QPushButton*>("button_close")->click();
         }},
        // Twice: the second click finds the program on its way out and writes nothing.
        {"upload",
         [](SelectionWindowWidget& w) {
             for (int i = 0; i < 2; ++i)
                 w.actionToolbar()->findChild<QPushButton*>("button_upload")->click();
         }},
        {"save",
         [&](SelectionWindowWidget& w) {
             w.setSaveFileNameProvider(
                 [&](QWidget*, const QString&, const QString&, const QString&) {
                     // Counts how often a file name is asked for. The save button is clicked
                     // twice, so a total of one shows that the second click stopped before the
                     // dialog stage.
                     ++dialogs;
                     return QString::fromStdString(homePath() + "/early-save.png");
                 });
             for (int i = 0; i < 2; ++i)
                 w.actionToolbar()->findChild<QPushButton*>("button_save")->click();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // A second upload or save that went ahead would end in a message.
        MessageBoxCatcher catcher;
        SelectionWindowWidget& window = openWindow(makeCapture(60, 40));
        typeFileName(window, "early");
        QSignalSpy announced(&window, &SelectionWindowWidget::signal_uploadImageComplete);
        way.take(window);
        // Start-up goes on handling events for a while.
        QTest::qWait(100);
        // The action is empty on purpose: the quit must come from what take() did earlier. A quit
        // requested while no event loop is running has no effect by itself in Qt, so the window
        // has to remember it until the loop starts.
        EXPECT_TRUE(runAndCheckQuit([] {}));
        EXPECT_EQ(announced.count(), std::string(way.name) == "upload" ? 1 : 0);
        EXPECT_TRUE(catcher.boxes().empty());
    }
    // The upload folder holds just early.png. The save goes to the home folder instead, so it
    // cannot disturb this count.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(folder + "/early.png"));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(fs::exists(homePath() + "/early-save.png"));
}

}  // namespace
