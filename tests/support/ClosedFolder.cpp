/*
 * Closes a folder to writes either by a read-only tmpfs or by its mode; open() and the destructor
 * test m_mount to undo whichever way the constructor took.
 */
#include "support/ClosedFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace tqtest {

namespace {

constexpr char kMountSize[] = "1m";
constexpr mode_t kClosedMode = 0555;
constexpr mode_t kOpenMode = 0755;

}  // namespace

ClosedFolder::ClosedFolder(const std::string& folder) : m_folder(folder)
{
    std::filesystem::create_directories(folder);
    if (TmpfsMount::available()) {
        m_mount = std::make_unique<TmpfsMount>(folder, kMountSize);
        m_mount->setReadOnly(true);
    } else {
        ::chmod(folder.c_str(), kClosedMode);
    }
}

ClosedFolder::~ClosedFolder()
{
    // With a mount the folder's own mode was never changed, so releasing m_mount is enough.
    if (!m_mount)
        ::chmod(m_folder.c_str(), kOpenMode);
}

int ClosedFolder::writeError()
{
    return TmpfsMount::available() ? EROFS : EACCES;
}

void ClosedFolder::open()
{
    if (m_mount)
        m_mount->setReadOnly(false);
    else
        ::chmod(m_folder.c_str(), kOpenMode);
}

}  // namespace tqtest
