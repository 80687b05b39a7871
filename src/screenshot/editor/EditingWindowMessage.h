#pragma once

#include <QIcon>
#include <QString>

// What the editing window's files share: the product's name and icon on its messages, and
// the messages themselves (modal, on top of the program's stay-on-top windows, one OK button).
namespace EditingWindowMessage {

extern const char kIconPath[];
extern const char kTitle[];

// The product's icon from the image decoded once, which the pixmap cache keeps: a
// message about memory that has run short then needs no image reader, which an image
// that could not be read would leave locked.
QIcon icon();
// The text translated in the editing window's context.
QString translate(const char* text);
// Shows a message box titled `title` (translated) with `text`, and waits for its OK.
void show(const char* title, const QString& text);

}  // namespace EditingWindowMessage
