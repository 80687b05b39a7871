/*
 * Runs the selection window inside the application's own event loop: the action under test is
 * posted into the loop, and timers look for dialogs meanwhile, so a modal dialog that blocks the
 * action can still be answered. Drivers register in one shared list, through which a poll notices
 * a window claimed twice. The fixture makes the home, starts the application and opens the window
 * on a generated capture, then takes these down in reverse order.
 */
#include "EditingWindowTestSupport.h"

#include "screenshot/editor/SelectionWindowWidget.h"
#include "screenshot/widgets/WidgetResources.h"
#include "support/ChildProcess.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using tqtest::ProcessResult;
using tqtest::runProcess;
using tqtest::SettingsSandbox;
using tqtest::X11AppTest;

namespace editing_test {

namespace {

constexpr int kPollMs = 10;
constexpr int kExposeTimeoutMs = 5000;
// Returned by the event loop when the window did not ask to quit.
constexpr int kStillOpen = 77;

// Counts the application's quit requests.
class QuitCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Quit)
            ++count;
        // False passes the event on, so counting a quit does not stop it.
        return false;
    }
};

// The drivers alive now, to tell when two of them match one window.
std::vector<const WindowDriver*>& liveDrivers()
{
    static std::vector<const WindowDriver*> drivers;
    return drivers;
}

}  // namespace

WindowDriver::WindowDriver(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act)
    : m_match(std::move(match)), m_act(std::move(act))
{
    liveDrivers().push_back(this);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start(kPollMs);
}

WindowDriver::~WindowDriver()
{
    m_timer.stop();
    std::vector<const WindowDriver*>& drivers = liveDrivers();
    drivers.erase(std::remove(drivers.begin(), drivers.end(), this), drivers.end());
}

void WindowDriver::poll()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !m_match(widget))
            continue;
        bool seen = false;
        // A QPointer turns null when its widget is destroyed, so a later window at the same
        // address counts as new. The null entries stay, which keeps handled() a running total.
        for (const QPointer<QWidget>& p : m_seen)
            seen = seen || p == widget;
        if (seen)
            continue;
        for (const WindowDriver* other : liveDrivers())
            if (other != this && other->m_match(widget))
                ADD_FAILURE() << "two window drivers are alive for one "
                              << widget->metaObject()->className()
                              << ": end the first before the next window opens";
        // Recorded before the action, which may destroy the widget; handled() already includes
        // this window while m_act runs.
        m_seen.emplace_back(widget);
        m_act(widget);
    }
}

MessageBoxCatcher::MessageBoxCatcher()
    : m_driver([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
               [this](QWidget* w) {
                   auto* box = qobject_cast<QMessageBox*>(w);
                   ShownBox shown;
                   shown.title = box->windowTitle();
                   shown.text = box->text();
                   shown.stayOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                   shown.applicationModal = box->windowModality() == Qt::ApplicationModal;
                   shown.hasIcon = !box->windowIcon().isNull();
                   shown.buttonCount = static_cast<int>(box->buttons().size());
                   m_boxes.push_back(shown);
                   // Null when the box has no OK button; the box is then rejected, so its modal
                   // loop still ends. With the box as the timer's context, nothing runs if it is
                   // destroyed first.
                   QAbstractButton* ok = box->button(QMessageBox::Ok);
                   // Closed from the event loop, as a user's click would be.
                   QTimer::singleShot(0, box, [box, ok] {
                       if (ok)
                           ok->click();
                       else
                           box->reject();
                   });
               })
{
}

void EditingWindowTest::SetUp()
{
    m_home = std::make_unique<SettingsSandbox>();
    // The screen text becomes "1280x1024x24".
    startApplication(std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24");
    initWidgetResources();
}

void EditingWindowTest::TearDown()
{
    // The window goes first because a widget must not outlive the QApplication.
    m_window.reset();
    X11AppTest::TearDown();
    m_home.reset();
}

std::string EditingWindowTest::makeCapture(int width, int height, int seed, const std::string& name)
{
    // A second capture under the same name gets the same path, so a test that needs two must name
    // them apart.
    const std::string path = m_home->path() + "/" + name;
    const ProcessResult result = runProcess(
        {"python3", TQ_SOURCE_DIR "/tests/screenshot/editing_window_images.py", "pattern", path,
         std::to_string(width), std::to_string(height), std::to_string(seed)});
    EXPECT_EQ(result.exitCode, 0) << "the image script failed";
    return path;
}

// The fixture keeps ownership: the returned reference holds until the next openWindow or TearDown.
SelectionWindowWidget& EditingWindowTest::openWindow(const std::string& capturePath)
{
    m_window = std::make_unique<SelectionWindowWidget>(QString::fromStdString(capturePath), QSize(),
                                                       nullptr);
    m_window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get(), kExposeTimeoutMs));
    return *m_window;
}

bool EditingWindowTest::runAndCheckQuit(const std::function<void()>& action, int timeoutMs)
{
    QuitCounter counter;
    qApp->installEventFilter(&counter);
    QTimer stillOpen;
    stillOpen.setSingleShot(true);
    QObject::connect(&stillOpen, &QTimer::timeout, [] { QCoreApplication::exit(kStillOpen); });
    QTimer::singleShot(0, qApp, [&] {
        action();
        // Started only once the action has returned, so time spent in its dialogs does not count.
        // With a timeout of 200, an action that takes 3 s and asks for no quit ends the loop after
        // about 3.2 s with code 77, giving false.
        stillOpen.start(timeoutMs);
    });
    const int code = QApplication::exec();
    stillOpen.stop();
    qApp->removeEventFilter(&counter);
    // Both are needed: a plain exit(0) also returns 0, but without a Quit event the count stays 0.
    return code == 0 && counter.count > 0;
}

std::string toolOutput(const std::vector<std::string>& args, int* exitCode)
{
    const ProcessResult result = runProcess(args);
    // A caller that passes no exitCode learns of a failing tool only through its output.
    if (exitCode)
        *exitCode = result.exitCode;
    return result.out;
}

std::string saveForTools(const QImage& image, const std::string& path)
{
    // The format is named, so the path's suffix does not choose it; PNG is lossless, so tools
    // compare exact pixels.
    image.save(QString::fromStdString(path), "PNG");
    return path;
}

}  // namespace editing_test
