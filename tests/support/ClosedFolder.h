#pragma once

#include "support/TmpfsMount.h"

#include <memory>
#include <string>

namespace tqtest {

// A folder nobody may write while the object lives (made when it is not there yet). Root
// writes past a folder's mode, not past a read-only disk: as root (TmpfsMount::available)
// a read-only tmpfs is mounted on it, and writes fail with EROFS; anyone else gets the
// folder's mode 0555, and EACCES. open() lets writes through again (onto the tmpfs, as
// root); the folder's mode comes back, or the tmpfs goes, with the object.
class ClosedFolder {
public:
    explicit ClosedFolder(const std::string& folder);
    ~ClosedFolder();
    ClosedFolder(const ClosedFolder&) = delete;
    ClosedFolder& operator=(const ClosedFolder&) = delete;

    // The error a write into the folder fails with: EROFS or EACCES.
    static int writeError();

    const std::string& folder() const { return m_folder; }
    void open();

private:
    std::string m_folder;
    std::unique_ptr<TmpfsMount> m_mount;
};

}  // namespace tqtest
