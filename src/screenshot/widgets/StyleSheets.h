#pragma once

#include <QString>

// The style sheets of the button bars, read from "styles/" + name + ".css" in the suite's
// program folder (setting "Location"; relative to the working directory when unset).
class StyleSheets {
public:
    // The whole file, read again on every call; an empty text (and a debug message naming
    // the file) when it cannot be opened, so that the caller keeps Qt's default look.
    static QString get(const QString& name);
};
