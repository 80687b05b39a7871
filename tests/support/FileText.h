#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whole files as bytes, for tests that check what a program wrote.
namespace tqtest {

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// The file's bytes as unsigned bytes (for code that takes them so); nothing when the file
// cannot be read, which an empty file is not.
std::optional<std::vector<std::uint8_t>> readBytes(const std::string& path);
// Replaces the file with the bytes; false when they could not all be written.
bool writeFile(const std::string& path, const std::string& bytes);
bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
// The same, making the folders on the way that are not there yet.
bool writeFileMakingFolders(const std::string& path, const std::string& bytes);
// The lines of a text without their line feeds (a last line without one counts too).
std::vector<std::string> splitLines(const std::string& text);
// The names of the entries of a folder, sorted; empty when it cannot be read.
std::vector<std::string> filesIn(const std::string& folder);
// The permission bits of what the path names (of a link itself, not of its target);
// 0 when there is nothing.
unsigned fileMode(const std::string& path);

}  // namespace tqtest
