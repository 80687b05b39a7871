// tq_regtool: the install scripts' way into the registry stand-in (platform/Registry.h).
//
//   tq_regtool create-key <path>
//   tq_regtool set <path> <name> <utf-8 text>     stores REG_SZ: UTF-16LE, no terminator
//   tq_regtool get <path> <name>                  prints the value and a line feed
//   tq_regtool delete <path> <name>               deletes one value
//   tq_regtool delete-key <path>                  deletes a key that has no sub-keys
//
// <path> is a key path such as HKEY_CURRENT_USER\Software\Brindle\Zovodev (HKCU and HKLM
// also work; "/" may stand for "\" so that shell scripts need no quoting). Exit code 0 on
// success, 1 when the registry call fails (the message names the Windows error number),
// 2 for a usage error.
//
// get prints REG_SZ and REG_EXPAND_SZ values as UTF-8 text (up to the first NUL), REG_DWORD
// as an unsigned decimal number and any other type as lower-case hexadecimal bytes.

#include "platform/registry/Registry.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The tool converts on its own so that it links nothing but the registry: invalid
// input becomes U+FFFD, as everywhere in the project.
std::u16string fromUtf8(const std::string& text)
{
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        char32_t point = 0xFFFD;
        std::size_t length = 1;
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xE  ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : -1;
        if (extra == 0) {
            point = lead;
        } else if (extra > 0) {
            char32_t value = lead & (0x3F >> extra);
            bool ok = true;
            for (int k = 1; k <= extra; ++k) {
                if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                value = value << 6 | (s[i + k] & 0x3F);
            }
            static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
            if (ok && value >= minimum[extra] && value <= 0x10FFFF &&
                !(value >= 0xD800 && value <= 0xDFFF)) {
                point = value;
                length = static_cast<std::size_t>(extra) + 1;
            }
        }
        i += length;
        if (point >= 0x10000) {
            point -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(point));
        }
    }
    return out;
}

void appendUtf8(std::string& out, char32_t point)
{
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | point >> 6));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | point >> 12));
        out.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | point >> 18));
        out.push_back(static_cast<char>(0x80 | (point >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

std::string toUtf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

int usage()
{
    std::cerr << "usage: tq_regtool create-key <path>\n"
                 "       tq_regtool set <path> <name> <utf-8 text>\n"
                 "       tq_regtool get <path> <name>\n"
                 "       tq_regtool delete <path> <name>\n"
                 "       tq_regtool delete-key <path>\n"
                 "<path>: HKEY_CURRENT_USER\\Software\\... (or HKCU, HKEY_LOCAL_MACHINE, HKLM)\n";
    return 2;
}

int fail(const std::string& what, const std::string& path, Registry::Status status)
{
    std::cerr << "tq_regtool: " << what << " " << path << ": Windows error " << status;
    switch (status) {
    case Registry::ERROR_FILE_NOT_FOUND: std::cerr << " (not found)"; break;
    case Registry::ERROR_PATH_NOT_FOUND: std::cerr << " (no configuration folder)"; break;
    case Registry::ERROR_ACCESS_DENIED: std::cerr << " (access denied)"; break;
    case Registry::ERROR_INVALID_PARAMETER: std::cerr << " (invalid name)"; break;
    case Registry::ERROR_DISK_FULL: std::cerr << " (disk full)"; break;
    case Registry::ERROR_REGISTRY_CORRUPT: std::cerr << " (value file corrupt)"; break;
    default: break;
    }
    std::cerr << "\n";
    return 1;
}

std::string printable(Registry::ValueType type, const std::vector<unsigned char>& data)
{
    if (type == Registry::REG_SZ || type == Registry::REG_EXPAND_SZ) {
        std::u16string text;
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            const auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
            if (unit == 0)
                break;
            text.push_back(unit);
        }
        return toUtf8(text);
    }
    if (type == Registry::REG_DWORD && data.size() == 4) {
        const std::uint32_t v =
            data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
        return std::to_string(v);
    }
    std::string hex;
    char byte[3];
    for (unsigned char b : data) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        hex += byte;
    }
    return hex;
}

// What every sub-command works on: the key named on the command line and the rest of
// the arguments.
struct Request {
    std::string path;  // as given, for messages
    Registry::Hive hive;
    std::u16string subKey;
    char** arguments;  // after <path>
};

int createKey(const Request& request)
{
    Registry::Key key;
    const Registry::Status status =
        Registry::createKey(request.hive, request.subKey, Registry::KEY_ALL_ACCESS, key);
    return status == Registry::ERROR_SUCCESS ? 0 : fail("cannot create key", request.path, status);
}

int deleteKey(const Request& request)
{
    const Registry::Status status = Registry::deleteKey(request.hive, request.subKey);
    return status == Registry::ERROR_SUCCESS ? 0 : fail("cannot delete key", request.path, status);
}

int setValue(const Request& request)
{
    Registry::Key key;
    Registry::Status status =
        Registry::openKey(request.hive, request.subKey, Registry::KEY_SET_VALUE, key);
    if (status != Registry::ERROR_SUCCESS)
        return fail("cannot open key", request.path, status);
    const std::u16string text = fromUtf8(request.arguments[1]);
    std::vector<unsigned char> data;
    for (char16_t unit : text) {
        data.push_back(static_cast<unsigned char>(unit & 0xFF));
        data.push_back(static_cast<unsigned char>(unit >> 8));
    }
    status = Registry::setValue(key, fromUtf8(request.arguments[0]), Registry::REG_SZ, data.data(),
                                static_cast<std::uint32_t>(data.size()));
    return status == Registry::ERROR_SUCCESS ? 0
                                             : fail("cannot set value in", request.path, status);
}

int getValue(const Request& request)
{
    Registry::Key key;
    Registry::Status status =
        Registry::openKey(request.hive, request.subKey, Registry::KEY_QUERY_VALUE, key);
    if (status != Registry::ERROR_SUCCESS)
        return fail("cannot open key", request.path, status);
    const std::u16string name = fromUtf8(request.arguments[0]);
    // The value may change between the size query and the read: ask again then.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::uint32_t size = 0;
        Registry::ValueType type = Registry::REG_NONE;
        status = Registry::queryValue(key, name, &type, nullptr, &size);
        if (status != Registry::ERROR_SUCCESS)
            break;
        std::vector<unsigned char> data(size);
        status = Registry::queryValue(key, name, &type, data.data(), &size);
        if (status == Registry::ERROR_MORE_DATA)
            continue;
        if (status != Registry::ERROR_SUCCESS)
            break;
        data.resize(size);
        std::cout << printable(type, data) << "\n";
        return std::cout.flush() ? 0 : 1;
    }
    return fail("cannot read value from", request.path, status);
}

int deleteValue(const Request& request)
{
    Registry::Key key;
    Registry::Status status =
        Registry::openKey(request.hive, request.subKey, Registry::KEY_SET_VALUE, key);
    if (status != Registry::ERROR_SUCCESS)
        return fail("cannot open key", request.path, status);
    status = Registry::deleteValue(key, fromUtf8(request.arguments[0]));
    return status == Registry::ERROR_SUCCESS ? 0
                                             : fail("cannot delete value in", request.path, status);
}

// Each sub-command with the number of arguments it takes after <path>.
struct Command {
    const char* name;
    int arguments;
    int (*run)(const Request&);
};

constexpr Command kCommands[] = {
    {"create-key", 0, createKey}, {"delete-key", 0, deleteKey}, {"set", 2, setValue},
    {"get", 1, getValue},         {"delete", 1, deleteValue},
};

const Command* findCommand(const char* name, int arguments)
{
    for (const Command& command : kCommands) {
        if (std::strcmp(command.name, name) == 0 && command.arguments == arguments)
            return &command;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const Command* command = findCommand(argv[1], argc - 3);
    if (!command)
        return usage();
    Request request{argv[2], Registry::Hive{}, {}, argv + 3};
    std::u16string keyPath = fromUtf8(request.path);
    for (char16_t& unit : keyPath) {
        if (unit == u'/')
            unit = u'\\';
    }
    if (!Registry::parseKeyPath(keyPath, request.hive, request.subKey)) {
        std::cerr << "tq_regtool: unknown hive in " << request.path << "\n";
        return 2;
    }
    return command->run(request);
}
