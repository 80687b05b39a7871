#pragma once

#include <QIcon>

// Registers the image bundle of the widgets library (resources.qrc) with Qt's resource
// system, so that ":/images/Resources/<file name>" can be opened. A static library's
// bundle is not linked in by itself: the program calls this once at start-up, before it
// builds any widget that shows an image. The widgets of this library that show bundled
// images (and StyleSheets::get, whose sheets name them) call it as well; calling it again
// does no harm.
void initWidgetResources();

// The product's icon in the bundle, on the program's windows and messages.
extern const char kProductIconPath[];

// The product's icon, its image decoded now (a QIcon made from the path alone reads the
// file when first painted) and kept by Qt's pixmap cache, so that later calls decode
// nothing: a message about memory that has run short then needs no image reader, which an
// image that could not be read would leave locked. Registers the bundle first.
QIcon productIcon();
