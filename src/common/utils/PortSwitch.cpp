/*
 * Strips port switches from an argument list, either in place or into a fresh copy. Both ways
 * share walkArguments, which decides what stays and passes it to a keep callback, while
 * takePortValue parses a value and writes the port at once. The helpers are templated or
 * overloaded on the character type, so narrow and UTF-16 lists follow the same rules. Because the
 * port is written during the walk, "-p 80 -p" stores 80 and still returns false.
 */
#include "common/utils/PortSwitch.h"

#include "common/chatter_lib/LogLine.h"
#include "common/utils/TextEncoding.h"

#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kLowestPort = 1;
constexpr std::uint32_t kHighestPort = 65535;

// The whole text must be decimal digits naming a port; anything else is refused
// rather than read as far as it goes.
template <typename Char>
std::optional<std::uint32_t> parsePort(const Char* text)
{
    if (text == nullptr || *text == 0)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const Char* c = text; *c != 0; ++c) {
        if (*c < Char('0') || *c > Char('9'))
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(*c - Char('0'));
        // Checking after every digit bounds value before the next multiplication: at most 65535 *
        // 10 + 9 = 655359, well inside 32 bits. "65536" is refused at its last digit, while "0080"
        // passes as 80.
        if (value > kHighestPort)
            return std::nullopt;
    }
    if (value < kLowestPort)
        return std::nullopt;
    return value;
}

std::string printable(const char* text)
{
    return text;
}
std::string printable(const char16_t* text)
{
    return WideToUtf8(text);
}

bool isSwitch(const char* text)
{
    return std::strcmp(text, "-p") == 0;
}
bool isSwitch(const char16_t* text)
{
    return text[0] == u'-' && text[1] == u'p' && text[2] == 0;
}

template <typename Char>
void takePortValue(const Char* text, std::uint32_t* port)
{
    const std::optional<std::uint32_t> value = parsePort(text);
    if (!value) {
        logCritical() << "Port switch value is not a port from 1 to 65535:" << printable(text)
                      << std::endl;
        return;
    }
    *port = *value;
}

// Walks the list once; keep(argument) is called for each argument that stays.
// Returns false when the last argument was a "-p" still waiting for its value.
template <typename Char, typename Keep>
bool walkArguments(int argc, Char* const* argv, std::uint32_t* port, Keep keep)
{
    bool valueExpected = false;
    for (int i = 0; i < argc; ++i) {
        Char* argument = argv[i];
        // A null entry is kept and leaves valueExpected as it is, so the value may still follow
        // it.
        if (argument == nullptr) {
            keep(argument);
            continue;
        }
        // A pending value is handled before the switch test: in "-p -p 80" the second "-p" is
        // refused as a value and dropped, and "80" stays as an ordinary argument.
        if (valueExpected) {
            takePortValue(argument, port);
            valueExpected = false;
            continue;
        }
        if (isSwitch(argument)) {
            valueExpected = true;
            continue;
        }
        keep(argument);
    }
    return !valueExpected;
}

template <typename Char>
bool parseInPlace(int* argc, Char** argv, std::uint32_t* port)
{
    if (*argc < 1) {
        *argc = 0;
        return true;
    }
    // At most one entry is written per entry read, so write never passes the read position: {app,
    // -p, 80, x} becomes {app, x} with count 2.
    int write = 0;
    const bool complete =
        walkArguments(*argc, argv, port, [&](Char* argument) { argv[write++] = argument; });
    *argc = write;
    if (!complete)
        logCritical() << "Port switch given but no port.\n";
    return complete;
}

}  // namespace

bool parsePortSwitch(int* argc, char** argv, std::uint32_t* port)
{
    return parseInPlace(argc, argv, port);
}

bool parsePortSwitchWide(int* argc, char16_t** argv, std::uint32_t* port)
{
    return parseInPlace(argc, argv, port);
}

bool parsePortSwitchCopy(int argc, char** argv, int* newArgc, char*** newArgv, std::uint32_t* port)
{
    *newArgc = 0;
    if (argc < 1) {
        *newArgv = std::make_unique<char*[]>(0).release();
        return true;
    }
    std::vector<std::unique_ptr<char[]>> copies;
    const bool complete = walkArguments(argc, argv, port, [&](const char* argument) {
        if (argument == nullptr) {
            copies.emplace_back();
            return;
        }
        const std::size_t size = std::strlen(argument) + 1;
        copies.emplace_back(std::make_unique<char[]>(size));
        std::memcpy(copies.back().get(), argument, size);
    });
    if (!complete) {
        logCritical() << "Port switch but no port given!" << std::endl;
        return false;  // the copies are freed with the vector
    }
    // The strings are released only once the list exists; if its allocation throws, the vector
    // still frees them.
    auto list = std::make_unique<char*[]>(copies.size());
    for (std::size_t i = 0; i < copies.size(); ++i)
        list[i] = copies[i].release();
    *newArgc = static_cast<int>(copies.size());
    *newArgv = list.release();
    return true;
}

// argc must be the count handed out with the list, since no null entry marks its end.
void freeArgv(int argc, char** argv)
{
    // Takes back what parsePortSwitchCopy handed out.
    for (int i = 0; i < argc && argv != nullptr; ++i)
        std::unique_ptr<char[]>(argv[i]).reset();
    std::unique_ptr<char*[]>(argv).reset();
}
