/*
 * Fills a small tmpfs with one file of a known name, so removing that name is enough to free
 * space.
 */
#include "support/FullDisk.h"

#include <filesystem>

namespace tqtest {

namespace {

constexpr char kMountSize[] = "1m";
constexpr char kFiller[] = ".filler";

// Called while m_mount is being initialised, so the folder exists before the mount.
std::string madeFolder(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

FullDisk::FullDisk(const std::string& folder) : m_mount(madeFolder(folder), kMountSize)
{
    m_mount.fill(kFiller);
}

void FullDisk::makeRoom()
{
    std::filesystem::remove(m_mount.folder() + "/" + kFiller);
}

}  // namespace tqtest
