#pragma once

#include "support/XConnection.h"

#include <QRect>

#include <string>
#include <vector>

namespace tqtest {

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

}  // namespace tqtest
