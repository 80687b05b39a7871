/*
 * Reads and writes whole files in binary mode, so no byte is translated; each of the write
 * functions ends in the pointer overload of writeFile, which decides success.
 */
#include "support/FileText.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tqtest {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // An empty or unopened file inserts nothing and only sets a fail flag on content, so str() is
    // still a valid empty string.
    content << in.rdbuf();
    return content.str();
}

std::optional<std::vector<std::uint8_t>> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // This iterator takes raw bytes from the buffer, so spaces and line feeds are kept.
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it)
        bytes.push_back(static_cast<std::uint8_t>(*it));
    if (in.bad())
        return std::nullopt;
    return bytes;
}

bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes what is still buffered, so an error such as a full disk may show only now;
    // fail() is therefore asked afterwards.
    out.close();
    return !out.fail();
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    return writeFile(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool writeFileMakingFolders(const std::string& path, const std::string& bytes)
{
    std::error_code error;
    // The error_code overload does not throw on a file system error; if the folder is still
    // missing, writeFile returns false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return writeFile(path, bytes);
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // "a\n\nb\n" gives "a", "" and "b": inner empty lines count, the final line feed adds none.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // In name order: the folder's own order is whatever the file system keeps.
    std::sort(names.begin(), names.end());
    return names;
}

unsigned fileMode(const std::string& path)
{
    struct stat status {};
    // The mask drops the file type and keeps setuid, setgid and sticky: 0100644 becomes 0644. An
    // entry whose mode is really 0 looks the same as a missing one.
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

}  // namespace tqtest
