#pragma once

#include <QString>

// The synchronised "Screenshots" folder in the synchronised home folder, where uploads go.
// The overlay prepares it for every capture and the editing window again when the stored
// location is empty; both enter it, or make it (and a home not made yet) where it is missing.
namespace ScreenshotsFolder {

struct Entered {
    // The folder's absolute path.
    QString path;
    // 0, or the errno of the failure (ENOTDIR when something else holds its name).
    int error = 0;
    // Whether it was made just now.
    bool made = false;
};

// home: the synchronised home folder, an absolute path.
Entered enterOrMake(const QString& home);

}  // namespace ScreenshotsFolder
