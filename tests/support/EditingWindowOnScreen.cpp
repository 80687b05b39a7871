#include "support/EditingWindowOnScreen.h"

namespace tqtest {

EditingWindowOnScreen findEditingWindow(const std::vector<XWindow>& windows)
{
    EditingWindowOnScreen found;
    for (const XWindow& window : windows) {
        if (window.geometry.width() == kActionToolbarWidth)
            found.actionToolbar = window.geometry;
        else if (window.geometry.width() == kEditToolbarWidth)
            found.editToolbar = window.geometry;
        else if (window.name == kEditingWindowTitle)
            found.window = window;
    }
    return found;
}

}  // namespace tqtest
