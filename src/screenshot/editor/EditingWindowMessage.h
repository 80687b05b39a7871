#pragma once

#include <QString>

// What the editing window's files share: the product's name and icon on its messages, and
// the messages themselves (modal, on top of the program's stay-on-top windows, one OK button).
namespace EditingWindowMessage {

extern const char kTitle[];

// The text translated in the editing window's context.
QString translate(const char* text);
// Shows a message box titled `title` (translated) with `text`, and waits for its OK.
void show(const char* title, const QString& text);

}  // namespace EditingWindowMessage
