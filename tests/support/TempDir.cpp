/*
 * Makes a uniquely named temporary folder with mkdtemp and deletes it when its owner goes.
 */
#include "support/TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace tqtest {

TempDir::TempDir(const std::string& stem)
{
    const char* base = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/" + stem + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern + ": " + std::strerror(errno));
    m_path = buffer.data();
}

TempDir::~TempDir()
{
    // Taking an error code keeps remove_all's filesystem errors from throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace tqtest
