// The editing window's part of the system-state log.
#include "screenshot/editor/SelectionWindowWidget.h"

#include "common/settings/Settings.h"
#include "screenshot/editor/SystemStateLog.h"
#include "screenshot/widgets/toolbars/ActionToolbar.h"
#include "screenshot/widgets/toolbars/EditToolbar.h"

#include <QCursor>

SystemState SelectionWindowWidget::currentSystemState() const
{
    // The toolbars' windows are reported even while they are hidden.
    return SystemState{m_editMode, QString::fromStdString(Settings().getScreenshotSelectedColor()),
                       QCursor::pos(), m_editToolbar->geometry(), m_actionToolbar->geometry()};
}

void SelectionWindowWidget::handle_systemStateLog(Basin::DumpDetail detail)
{
    SystemStateLog::handleRequest(detail, [this] { return currentSystemState(); });
}

bool SelectionWindowWidget::writeSystemStateLog()
{
    return SystemStateLog::append(currentSystemState());
}
