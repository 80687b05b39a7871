/*
 * Builds the name byte by byte, so a UTF-8 character outside ASCII gives one escape for each of
 * its bytes.
 */
#include "support/CaseName.h"

#include <cstdio>

namespace tqtest {

std::string caseName(const std::string& text)
{
    if (text.empty())
        return "empty";
    std::string name;
    for (const char c : text) {
        // Unsigned, so 0xC3 prints as "_C3"; a negative char would widen to FFFFFFC3.
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == '_') {
            name += c;
        } else if (byte == ' ') {
            name += '_';
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", byte);
            name += hex;
        }
    }
    return name;
}

}  // namespace tqtest
