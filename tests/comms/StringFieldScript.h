#pragma once

// String fields computed by tests/comms/string_field.py (Python's struct and zlib), so
// that the program's field code is checked against code written apart from it.

#include <string>
#include <vector>

struct DecodedStringField {
    bool ok = false;
    std::string text;  // the bytes as UTF-8
    std::string error;
};

// The field of each byte string, as lower-case hex.
std::vector<std::string> pythonStringFields(const std::vector<std::string>& values);
// Each field (hex) decoded.
std::vector<DecodedStringField> pythonDecodeStringFields(const std::vector<std::string>& fieldsHex);
