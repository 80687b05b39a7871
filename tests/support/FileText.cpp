/*
 * Moves whole files in and out of strings through binary streams, and turns texts and folders into
 * lists of strings.
 */
#include "support/FileText.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tqtest {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // An empty line in the middle is kept, but a final line feed adds no empty line after it.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // With an error code, a folder that cannot be opened gives the end iterator instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace tqtest
