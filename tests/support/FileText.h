#pragma once

#include <string>
#include <vector>

// Whole files as bytes, for tests that check what a program wrote.
namespace tqtest {

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// Replaces the file with the bytes.
void writeFile(const std::string& path, const std::string& bytes);
// The lines of a text without their line feeds (a last line without one counts too).
std::vector<std::string> splitLines(const std::string& text);
// The names of the entries of a folder; empty when it cannot be read.
std::vector<std::string> filesIn(const std::string& folder);

}  // namespace tqtest
