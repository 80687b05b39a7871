#pragma once

// The system-state log: one block of plain text describing the editing window's state,
// appended to "screenshotSystemState.txt" in the "storage_hidden_location" folder when the
// hub asks for it (message 400). The file is never truncated or rotated.
//
// A block, each line ending with a carriage return and a line feed:
//   -------------------------------START SYSTEM STATE LOG-----------------------------------
//   Log Date and Time: <ddd MMMM d yy>
//   <88 dashes>
//   Screenshot is currently in window captured mode!
//   Current selected color is r,g,b: <"screenshot_selectedcolor" as stored>
//   Screenshot action tool is at EDIT_MODE_<mode>
//   Current mouse global position(x,y): x, y
//   Current edit tool bar window position(x,y): x, y
//   Current edit tool bar window dimension(w,h): w, h
//   Current action tool bar window position(x,y): x, y
//   Current action tool bar window dimension(w,h): w, h
//   -------------------------------END SYSTEM STATE LOG-----------------------------------

#include "comms/DumpDetail.h"

#include <QByteArray>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

// What a block reports; the editing window fills it in.
struct SystemState {
    int editMode = 0;  // SelectionWindowWidget::EditMode
    QString selectedColor;  // "screenshot_selectedcolor" as stored
    QPoint mouseGlobalPosition;
    QRect editToolbar;  // the toolbar windows' geometry, even while hidden
    QRect actionToolbar;
};

class SystemStateLog {
public:
    static constexpr char kFileName[] = "screenshotSystemState.txt";

    // The file's path in the "storage_hidden_location" folder (the setting's default is
    // supplied and stored when it is empty).
    static QString filePath();
    // One block, in the system's 8-bit encoding.
    static QByteArray block(const SystemState& state, const QDateTime& now);
    // Appends one block to filePath(); false when the file cannot be opened or written
    // (the block is lost without any message).
    static bool append(const SystemState& state);
    // The hub's request as the editing window answers it: detail 1 and 2 log which was
    // asked for and append a block, 0 appends one silently, any other value does nothing.
    // state is read only when a block is written. True when a block was appended.
    static bool handleRequest(Basin::DumpDetail detail, const std::function<SystemState()>& state);
};
