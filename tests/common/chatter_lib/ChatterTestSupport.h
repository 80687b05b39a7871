#pragma once

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/Hex.h"
#include "support/ScopedEnv.h"
#include "support/SettingsSandbox.h"
#include "support/TempDir.h"

#include <ctime>
#include <string>
#include <vector>

// Helpers shared by the logging library's tests: the openssl command as an independent
// decrypter and readers of log lines; folders, settings stores and child processes come
// from the test-support library.
namespace chatter_test {

// The key the tests configure as "log_encryption_key".
inline const std::string kTestLogKey = "Tq-test-key-0016";

using tqtest::Environment;
using tqtest::fromHex;
using tqtest::ProcessResult;
using tqtest::readFile;
using tqtest::runProcess;
using tqtest::ScopedEnv;
using tqtest::selfExecutable;
using tqtest::splitLines;
using tqtest::toHex;
using tqtest::writeFile;
using tqtest::writeSettingsStore;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir : public tqtest::TempDir {
public:
    TempDir() : tqtest::TempDir("chatter-test") {}
};

// Decrypts one encrypted log line with the openssl command (AES-128-CBC, the key as key
// and IV, Base64 on one line). Fails the calling test when openssl refuses.
std::string opensslDecrypt(const std::string& line, const std::string& key);

// Seconds since 1970 of a "%Y-%m-%d %H:%M:%S" UTC text; -1 when it does not parse.
long long parseUtc(const std::string& text);

// Whether the whole text matches a POSIX extended regular expression; on a match `groups`
// (optional) receives the text of each parenthesised subexpression.
bool matchesWhole(const std::string& text, const std::string& pattern,
                  std::vector<std::string>* groups = nullptr);

// Checks the header of a log line (" [level][UTC time]: ", the time within a second of the
// interval [before, after]) and returns the text after it.
std::string textAfterHeader(const std::string& line, const std::string& level, long long before,
                            long long after);

}  // namespace chatter_test
