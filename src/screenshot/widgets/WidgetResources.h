#pragma once

// Registers the image bundle of the widgets library (resources.qrc) with Qt's resource
// system, so that ":/images/Resources/<file name>" can be opened. A static library's
// bundle is not linked in by itself: the program calls this once at start-up, before it
// builds any widget that shows an image. The widgets of this library that show bundled
// images (and StyleSheets::get, whose sheets name them) call it as well; calling it again
// does no harm.
void initWidgetResources();
