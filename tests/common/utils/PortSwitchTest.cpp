/*
 * Runs one table of argument lists through the three parsers of the -p switch: the in-place one,
 * its wide twin and the copying one. Each test takes a fresh copy of a row's arguments and a port
 * preset to the default, then compares the result, the port, the kept arguments and the captured
 * log with that row. The copying parser departs from the table only where the result is false,
 * since it then hands back no list and logs a text of its own. Counts of zero and below are tested
 * apart from the table.
 */
#include "common/utils/PortSwitch.h"

#include "common/utils/TextEncoding.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using tqtest::LogCapture;

namespace {

// Every run presets the port to this value, so a row that expects it shows that the parser left
// the caller's port alone.
constexpr std::uint32_t kDefaultPort = 20497;

const std::string kNoValueLine = " [Critical][time]: Port switch given but no port.\n";
std::string badValueLine(const std::string& value)
{
    return " [Critical][time]: Port switch value is not a port from 1 to 65535: " + value + "\n";
}

// The result and the log are separate expectations: a switch without a value gives false, while a
// refused value is logged and still gives true.
struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> kept;
    std::uint32_t port;
    bool result;
    std::string log;  // what the in-place functions log, header times left out
};

const std::vector<Case>& cases()
{
    // A refused value is dropped together with its switch, and the port keeps the last value
    // accepted: -p 81 -p x ends with port 81, result true and one log line for x.
    static const std::vector<Case> kTable = {
        {"switch in the middle", {"prog", "-p", "20500", "x"}, {"prog", "x"}, 20500, true, ""},
        {"no switch", {"prog", "x"}, {"prog", "x"}, kDefaultPort, true, ""},
        {"switch last without value",
         {"prog", "x", "-p"},
         {"prog", "x"},
         kDefaultPort,
         false,
         kNoValueLine},
        {"valid value, then a switch without value",
         {"prog", "-p", "80", "-p"},
         {"prog"},
         80,
         false,
         kNoValueLine},
        {"last of several switches wins", {"prog", "-p", "1", "-p", "2"}, {"prog"}, 2, true, ""},
        {"a second switch is taken as the value",
         {"prog", "-p", "-p"},
         {"prog"},
         kDefaultPort,
         true,
         badValueLine("-p")},
        {"program name examined too", {"-p", "8080", "prog"}, {"prog"}, 8080, true, ""},
        {"upper-case switch is an argument",
         {"prog", "-P", "5"},
         {"prog", "-P", "5"},
         kDefaultPort,
         true,
         ""},
        {"joined switch is an argument", {"prog", "-p5"}, {"prog", "-p5"}, kDefaultPort, true, ""},
        {"lowest port", {"prog", "-p", "1"}, {"prog"}, 1, true, ""},
        {"highest port", {"prog", "-p", "65535"}, {"prog"}, 65535, true, ""},
        {"leading zeros", {"prog", "-p", "00080"}, {"prog"}, 80, true, ""},
        // Values atoi would have read as far as they go, wrapped or overflowed: refused.
        {"trailing letters",
         {"prog", "-p", "12ab"},
         {"prog"},
         kDefaultPort,
         true,
         badValueLine("12ab")},
        {"no digits", {"prog", "-p", "abc"}, {"prog"}, kDefaultPort, true, badValueLine("abc")},
        {"negative", {"prog", "-p", "-1"}, {"prog"}, kDefaultPort, true, badValueLine("-1")},
        {"zero", {"prog", "-p", "0"}, {"prog"}, kDefaultPort, true, badValueLine("0")},
        {"above the port range",
         {"prog", "-p", "65536"},
         {"prog"},
         kDefaultPort,
         true,
         badValueLine("65536")},
        {"beyond 32 bits",
         {"prog", "-p", "4294967296080"},
         {"prog"},
         kDefaultPort,
         true,
         badValueLine("4294967296080")},
        {"empty value", {"prog", "-p", ""}, {"prog"}, kDefaultPort, true, badValueLine("")},
        {"leading blank", {"prog", "-p", " 80"}, {"prog"}, kDefaultPort, true, badValueLine(" 80")},
        {"refused value keeps an earlier one",
         {"prog", "-p", "81", "-p", "x"},
         {"prog"},
         81,
         true,
         badValueLine("x")},
    };
    return kTable;
}

// The pointers lead into the strings' own buffers, so the vector passed in must outlive the result
// and must not grow or have its texts reassigned meanwhile.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    return pointers;
}

}  // namespace

TEST(PortSwitch, InPlaceTableOfCases)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts = c.arguments;
        std::vector<char*> argv = pointersTo(texts);
        // The parser moves pointers within argv, so the first order is kept here to compare the
        // tail with.
        const std::vector<char*> original = argv;
        int argc = static_cast<int>(argv.size());
        std::uint32_t port = kDefaultPort;
        const LogCapture log;
        EXPECT_EQ(parsePortSwitch(&argc, argv.data(), &port), c.result);
        EXPECT_EQ(port, c.port);
        // The in-place parser lowers argc to the number of entries kept, and only that many are
        // compared with the row.
        EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + argc), c.kept);
        // Entries past the new count keep their old pointers.
        for (std::size_t i = static_cast<std::size_t>(argc); i < argv.size(); ++i)
            EXPECT_EQ(argv[i], original[i]) << "entry " << i;
        EXPECT_EQ(log.withoutTimes(), c.log);
    }
}

// The rows are turned into UTF-16 for the call and the kept entries back into UTF-8, so the same
// table and the same log texts serve both parsers.
TEST(PortSwitch, WideTwinMatchesTheTable)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::u16string> texts;
        for (const std::string& argument : c.arguments)
            texts.push_back(Utf8ToWide(argument));
        std::vector<char16_t*> argv;
        for (std::u16string& text : texts)
            argv.push_back(text.data());
        int argc = static_cast<int>(argv.size());
        std::uint32_t port = kDefaultPort;
        const LogCapture log;
        EXPECT_EQ(parsePortSwitchWide(&argc, argv.data(), &port), c.result);
        EXPECT_EQ(port, c.port);
        std::vector<std::string> kept;
        for (int i = 0; i < argc; ++i)
            kept.push_back(WideToUtf8(argv[static_cast<std::size_t>(i)]));
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(log.withoutTimes(), c.log);
    }
}

TEST(PortSwitch, CopyingVariantMatchesTheTableAndLeavesInputAlone)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts = c.arguments;
        std::vector<char*> argv = pointersTo(texts);
        const std::vector<char*> original = argv;
        std::uint32_t port = kDefaultPort;
        int newArgc = -1;
        // The address is only compared, never read through. It differs from null, so a parser that
        // stored null on failure would be noticed too.
        char** untouched = reinterpret_cast<char**>(&newArgc);  // any marker value
        char** newArgv = untouched;
        const LogCapture log;
        const bool result = parsePortSwitchCopy(static_cast<int>(argv.size()), argv.data(),
                                                &newArgc, &newArgv, &port);
        EXPECT_EQ(result, c.result);
        // This holds for false results as well: -p 80 -p fails for want of a second value, yet the
        // port is already 80.
        EXPECT_EQ(port, c.port);
        // The first check covers the order of the caller's pointers, the second the characters
        // behind them.
        EXPECT_EQ(argv, original);
        EXPECT_EQ(texts, c.arguments);
        if (!result) {
            EXPECT_EQ(newArgc, 0);
            EXPECT_EQ(newArgv, untouched) << "nothing is handed back after a false result";
            EXPECT_EQ(log.withoutTimes(), " [Critical][time]: Port switch but no port given!\n");
            // No array was handed back, so the checks on entries and the call to freeArgv must be
            // skipped.
            continue;
        }
        EXPECT_EQ(log.withoutTimes(), c.log);
        // Stops the test here if no array was stored, because the loop below would read through
        // the marker.
        ASSERT_NE(newArgv, untouched);
        std::vector<std::string> kept;
        for (int i = 0; i < newArgc; ++i) {
            kept.push_back(newArgv[i]);
            for (char* source : original)
                EXPECT_NE(newArgv[i], source) << "entries are copies";
        }
        EXPECT_EQ(kept, c.kept);
        freeArgv(newArgc, newArgv);
    }
}

// The array does hold one entry, so a parser that looked at it in spite of the count would be free
// to move it; the entry must stay in place and argc must become 0 even from -100.
TEST(PortSwitch, CountOfZeroOrLessGivesEmptyListAndTrue)
{
    for (const int count : {0, -1, -100}) {
        SCOPED_TRACE(count);
        char name[] = "prog";
        char* argv[] = {name};
        int argc = count;
        std::uint32_t port = kDefaultPort;
        EXPECT_TRUE(parsePortSwitch(&argc, argv, &port));
        EXPECT_EQ(argc, 0);
        EXPECT_EQ(argv[0], name);
        EXPECT_EQ(port, kDefaultPort);

        int newArgc = -1;
        char** newArgv = nullptr;
        EXPECT_TRUE(parsePortSwitchCopy(count, argv, &newArgc, &newArgv, &port));
        EXPECT_EQ(newArgc, 0);
        EXPECT_NE(newArgv, nullptr) << "an empty array is still handed back";
        freeArgv(0, newArgv);
    }
}
