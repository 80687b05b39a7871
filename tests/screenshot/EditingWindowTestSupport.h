#pragma once

// Shared by the editing window's tests: an Xvfb and a home of each test's own, capture
// images made by a script apart from the program, the application's event loop run
// until the window asks it to quit, and drivers for the dialogs the window opens.

#include "support/FileText.h"
#include "support/ImageCompare.h"
#include "support/SettingsSandbox.h"
#include "support/X11AppTest.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class SelectionWindowWidget;
class QMessageBox;

namespace editing_test {

using tqtest::X11AppTest;

// What a message box showed.
struct ShownBox {
    QString title;
    QString text;
    bool stayOnTop = false;
    bool applicationModal = false;
    bool hasIcon = false;
    int buttonCount = 0;
};

// Runs `act` once on each top-level widget that becomes visible and satisfies `match`,
// while it lives (checked every few milliseconds, also inside modal loops). A window that
// two live drivers both match is a failure of the test: which of them would take it
// depends on their timers' phase, so a driver must be gone before the next one's window
// opens.
class WindowDriver {
public:
    WindowDriver(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act);
    ~WindowDriver();
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    int handled() const { return static_cast<int>(m_seen.size()); }

private:
    void poll();

    std::function<bool(QWidget*)> m_match;
    std::function<void(QWidget*)> m_act;
    std::vector<QPointer<QWidget>> m_seen;
    QTimer m_timer;
};

// Records every message box shown and closes it with its OK button.
class MessageBoxCatcher {
public:
    MessageBoxCatcher();
    const std::vector<ShownBox>& boxes() const { return m_boxes; }

private:
    std::vector<ShownBox> m_boxes;
    WindowDriver m_driver;
};

class EditingWindowTest : public X11AppTest {
protected:
    static constexpr int kScreenWidth = 1280;
    static constexpr int kScreenHeight = 1024;

    void SetUp() override;
    void TearDown() override;

    // A PNG of coloured blocks, written by editing_window_images.py into the test's home.
    std::string makeCapture(int width, int height, int seed = 1,
                            const std::string& name = "capture.png");
    // Builds the window on the capture and shows it as the capture controller does.
    SelectionWindowWidget& openWindow(const std::string& capturePath);

    // A program that asks to quit does so within this of the action's end.
    static constexpr int kQuitTimeoutMs = 10000;
    // How long a case that checks that the program stays open watches for a quit after
    // the action returned: the action has done its work (and shown its message) by then,
    // so this only bounds the look at what the event loop does next.
    static constexpr int kStaysOpenMs = 200;

    // Runs the application's event loop for `action` and then until the program asks to
    // quit (true) or `timeoutMs` has passed since the action returned (false).
    bool runAndCheckQuit(const std::function<void()>& action, int timeoutMs = kQuitTimeoutMs);

    std::string homePath() const { return m_home->path(); }
    tqtest::SettingsSandbox& home() { return *m_home; }

    std::unique_ptr<tqtest::SettingsSandbox> m_home;
    std::unique_ptr<SelectionWindowWidget> m_window;
};

// Runs a tool to its end; its standard output.
std::string toolOutput(const std::vector<std::string>& args, int* exitCode = nullptr);
// Saves an image through Qt into a file for the tools.
std::string saveForTools(const QImage& image, const std::string& path);
using tqtest::differingPixels;
using tqtest::readFile;
using tqtest::writeFile;

}  // namespace editing_test
