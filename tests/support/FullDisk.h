#pragma once

#include "support/TmpfsMount.h"

#include <string>

namespace tqtest {

// A folder on a disk with no room left while the object lives: a small tmpfs mounted on
// it (made when it is not there yet) and filled by one file; writes into it fail with
// ENOSPC until makeRoom() removes that file. Mounting needs root (TmpfsMount::available).
class FullDisk {
public:
    explicit FullDisk(const std::string& folder);

    const std::string& folder() const { return m_mount.folder(); }
    void makeRoom();

private:
    TmpfsMount m_mount;
};

}  // namespace tqtest
