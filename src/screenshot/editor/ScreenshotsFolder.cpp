#include "screenshot/editor/ScreenshotsFolder.h"

#include "platform/process/MissingFolders.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace {

const char kFolderName[] = "Screenshots";

// The folder is synchronised to the user's other devices: the user's umask holds.
constexpr mode_t kSynchronisedFolderMode = 0777;

}  // namespace

namespace ScreenshotsFolder {

Entered enterOrMake(const QString& home)
{
    Entered folder;
    folder.path = QDir(QDir(home).filePath(QLatin1String(kFolderName))).absolutePath();
    const QByteArray name = QFile::encodeName(folder.path);
    struct stat status {};
    if (::stat(name.constData(), &status) == 0) {
        folder.error = S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
        return folder;
    }
    // A synchronised home not made yet (a fresh installation) is made with it.
    folder.error = makeMissingFolders(name.toStdString(), kSynchronisedFolderMode);
    folder.made = folder.error == 0;
    return folder;
}

}  // namespace ScreenshotsFolder
