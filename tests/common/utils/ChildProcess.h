#pragma once

#include <string>
#include <vector>

// Runs a program from an argument list (no shell), feeds it input on standard
// input and collects its standard output. For checks by independent tools.
struct ChildResult {
    int exitStatus = -1;  // exit code, or -1 when it did not exit normally
    std::string output;
};

ChildResult runChild(const std::vector<std::string>& arguments, const std::string& input = {});

// Hex text of bytes and back (lower case, no separators).
std::string toHex(const std::string& bytes);
std::string fromHex(const std::string& hex);
