#pragma once

#include "support/XConnection.h"

#include <QPoint>
#include <QRect>

#include <chrono>
#include <string>
#include <vector>

namespace tqtest {

class ProgramUnderTest;

// The editing window as the program shows it: the action toolbar (306 pixels wide, 41
// high once it has slid in), the edit toolbar (51 wide) and the window itself, by its
// title.
constexpr int kActionToolbarWidth = 306;
constexpr int kActionToolbarHeight = 41;
constexpr int kEditToolbarWidth = 51;
constexpr char kEditingWindowTitle[] = "Brindle Zovodev";

struct EditingWindowOnScreen {
    QRect actionToolbar;
    QRect editToolbar;
    XWindow window;  // id 0: not found

    // Both toolbars there, the action toolbar at its full height.
    bool toolbarsShown() const
    {
        return actionToolbar.height() == kActionToolbarHeight && editToolbar.isValid();
    }
    // The toolbars and the window.
    bool shown() const { return toolbarsShown() && window.id != 0; }
};

// The editing window's parts among a program's windows (ProgramUnderTest::windows()).
EditingWindowOnScreen findEditingWindow(const std::vector<XWindow>& windows);

struct OpenEditingWindowOptions {
    // How long one click is given to bring up the toolbars, and all the clicks together.
    std::chrono::milliseconds perClick{3000};
    std::chrono::milliseconds total{20000};
    // Open once the window itself shows too, not only its toolbars.
    bool withWindow = false;
};

// Clicks the selection bar's capture button at `button` until the program's editing
// window shows: the bar drops down for a moment before its buttons take clicks, so a
// click that brought up nothing is made again. What was found last; not shown (nor
// toolbarsShown) when the time ran out.
EditingWindowOnScreen clickUntilEditingWindowShows(ProgramUnderTest& program, const QPoint& button,
                                                   const OpenEditingWindowOptions& options = {});

}  // namespace tqtest
