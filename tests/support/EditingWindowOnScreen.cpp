/*
 * Sorts a program's windows into the editing window's parts, and repeats a click until those parts
 * are on screen.
 */
#include "support/EditingWindowOnScreen.h"

#include "support/ProgramUnderTest.h"
#include "support/Wait.h"

namespace tqtest {

EditingWindowOnScreen findEditingWindow(const std::vector<XWindow>& windows)
{
    EditingWindowOnScreen found;
    for (const XWindow& window : windows) {
        // Width is tested before title, so a window 306 wide counts as the action toolbar whatever
        // its name; of several matches the last stays.
        if (window.geometry.width() == kActionToolbarWidth)
            found.actionToolbar = window.geometry;
        else if (window.geometry.width() == kEditToolbarWidth)
            found.editToolbar = window.geometry;
        else if (window.name == kEditingWindowTitle)
            found.window = window;
    }
    return found;
}

EditingWindowOnScreen clickUntilEditingWindowShows(ProgramUnderTest& program, const QPoint& button,
                                                   const OpenEditingWindowOptions& options)
{
    constexpr std::chrono::milliseconds kLookAgain{100};
    EditingWindowOnScreen found;
    const auto open = [&] {
        // Each look replaces the whole result, so parts seen at different moments are never mixed.
        found = findEditingWindow(program.windows());
        return options.withWindow ? found.shown() : found.toolbarsShown();
    };
    // No pause is needed between clicks, because the inner wait already spends up to perClick
    // looking.
    waitUntil(
        [&] {
            program.clickAt(button);
            return waitUntil(open, options.perClick, kLookAgain);
        },
        options.total, std::chrono::milliseconds(0));
    return found;
}

}  // namespace tqtest
