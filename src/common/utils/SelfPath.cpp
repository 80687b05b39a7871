#include "common/utils/SelfPath.h"

#include <unistd.h>

#include <iostream>
#include <vector>

namespace Utils {

namespace {

// The first try; a path that fills the buffer may have been cut, so it grows and tries again.
constexpr std::size_t kInitialPathBuffer = 260;

}  // namespace

boost::filesystem::path selfPath()
{
    std::vector<char> buffer(kInitialPathBuffer);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0) {
            std::cerr << "boost::filesystem::path Utils::selfPath()"
                      << ": GetModuleFileNameW failed\n";
            return {};
        }
        if (static_cast<std::size_t>(length) < buffer.size())
            return boost::filesystem::path(
                std::string(buffer.data(), static_cast<std::size_t>(length)));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace Utils
