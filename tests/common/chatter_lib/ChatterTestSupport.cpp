/*
 * Gives the log tests an openssl-based decrypter and a strict reader of line headers.
 * textAfterHeader cuts the header off, lets matchesWhole split it into level and time, and
 * converts the time with parseUtc. A refused line or a wrong header is recorded as a GoogleTest
 * failure, but the functions still return, so the calling test carries on.
 */
#include "ChatterTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

#include <regex.h>

namespace chatter_test {

std::string opensslDecrypt(const std::string& line, const std::string& key)
{
    const TempDir work;
    writeFile(work.file("line.b64"), line);
    const ProcessResult result = runProcess(
        {"/usr/bin/openssl", "enc", "-d", "-aes-128-cbc", "-base64", "-A", "-K", toHex(key), "-iv",
         toHex(key), "-in", work.file("line.b64"), "-out", work.file("plain")});
    // ASSERT_EQ returns without a value, so it cannot be used in a function that returns a string.
    EXPECT_EQ(result.exitCode, 0) << "openssl refused the line: " << result.err;
    return readFile(work.file("plain"));
}

long long parseUtc(const std::string& text)
{
    std::tm parts{};
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts);
    // strptime returns where it stopped, so text left over after the seconds is refused too.
    if (!end || *end != '\0')
        return -1;
    // timegm reads the fields as UTC whatever TZ says; mktime would apply the local zone.
    return static_cast<long long>(timegm(&parts));
}

bool matchesWhole(const std::string& text, const std::string& pattern,
                  std::vector<std::string>* groups)
{
    regex_t compiled;
    // The added parentheses make both anchors hold for a whole alternation: ^a|b$ would also
    // accept "ax".
    if (regcomp(&compiled, ("^(" + pattern + ")$").c_str(), REG_EXTENDED) != 0) {
        ADD_FAILURE() << "bad pattern: " << pattern;
        return false;
    }
    std::vector<regmatch_t> matches(compiled.re_nsub + 1);
    const bool matched = regexec(&compiled, text.c_str(), matches.size(), matches.data(), 0) == 0;
    regfree(&compiled);
    if (matched && groups) {
        groups->clear();
        // Group 0 is the whole text, group 1 the wrapping parentheses added above.
        for (std::size_t i = 2; i < matches.size(); ++i) {
            const regmatch_t& m = matches[i];
            // A group that took no part in the match has offset -1; its empty string keeps later
            // groups at their index.
            groups->push_back(m.rm_so < 0
                                  ? std::string()
                                  : text.substr(static_cast<std::size_t>(m.rm_so),
                                                static_cast<std::size_t>(m.rm_eo - m.rm_so)));
        }
    }
    return matched;
}

std::string textAfterHeader(const std::string& line, const std::string& level, long long before,
                            long long after)
{
    const std::size_t end = line.find("]: ");
    const std::string prefix = end == std::string::npos ? line : line.substr(0, end + 3);
    std::vector<std::string> groups;
    if (!matchesWhole(
            prefix,
            R"( \[([A-Za-z]+)\]\[([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})\]: )",
            &groups)) {
        ADD_FAILURE() << "no header in: " << line;
        return std::string();
    }
    EXPECT_EQ(groups[0], level) << line;
    const long long stamp = parseUtc(groups[1]);
    EXPECT_GE(stamp, before - 1) << line;
    EXPECT_LE(stamp, after + 1) << line;
    return line.substr(prefix.size());
}

}  // namespace chatter_test
