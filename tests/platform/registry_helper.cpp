// A second process for the registry tests (started by them, never by hand):
//   registry_helper write-loop <sub-key> <name> <count>   rewrites one value count times
//   registry_helper read-loop <sub-key> <name> <last> <ms> reads it until sequence <last>
//   registry_helper write-many <sub-key> <prefix> <count> writes <prefix>0 .. <prefix>count-1
// Sub-keys are under HKEY_CURRENT_USER; names are ASCII. Exit 0 when all went well.
#include "platform/RegistryPayload.h"
#include "platform/registry/Registry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Widens byte by byte without decoding, which is right for ASCII alone; a UTF-8 letter of two
// bytes would become two wrong code units.
std::u16string ascii(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Opens the key without creating it, so the caller must have made it; otherwise the exit code is
// 2. Sequences start at 1 because readLoop uses 0 for "nothing read yet". The first failed write
// ends the loop with 3.
int writeLoop(const std::u16string& subKey, const std::u16string& name, unsigned count)
{
    Registry::Key key;
    if (Registry::openKey(Registry::Hive::CurrentUser, subKey, Registry::KEY_SET_VALUE, key) != 0)
        return 2;
    for (unsigned seq = 1; seq <= count; ++seq) {
        const std::vector<unsigned char> data = tqtest::payload(seq);
        const Registry::Status status = Registry::setValue(
            key, name, Registry::REG_BINARY, data.data(), static_cast<std::uint32_t>(data.size()));
        if (status != Registry::ERROR_SUCCESS) {
            std::fprintf(stderr, "write %u failed: %u\n", seq, status);
            return 3;
        }
    }
    return 0;
}

// Polls without a pause until it has read sequence last or the time is up. Sequences may be
// skipped between two reads, which is no error; what counts is that each read is whole and that
// the last one is reached.
int readLoop(const std::u16string& subKey, const std::u16string& name, unsigned last, int ms)
{
    Registry::Key key;
    if (Registry::openKey(Registry::Hive::CurrentUser, subKey, Registry::KEY_QUERY_VALUE, key) != 0)
        return 2;
    // Taken from the steady clock, so a change of the system time cannot shorten or stretch the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    unsigned reads = 0, torn = 0, changes = 0, seq = 0;
    std::vector<unsigned char> buffer(tqtest::kPayloadMaxBytes);
    while (seq != last && std::chrono::steady_clock::now() < deadline) {
        // The capacity must be restored for each query, because the call overwrites size with the
        // length of the data.
        std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
        Registry::ValueType type = 0;
        const Registry::Status status =
            Registry::queryValue(key, name, &type, buffer.data(), &size);
        if (status == Registry::ERROR_FILE_NOT_FOUND)
            continue;  // the writer has not started yet
        ++reads;
        unsigned read = 0;
        // An error, another type and a payload that fails its check all count as torn. seq keeps
        // its old value then, so a bad read cannot end the loop as if it were the last write.
        if (status != Registry::ERROR_SUCCESS || type != Registry::REG_BINARY ||
            !tqtest::checkPayload(buffer.data(), size, read)) {
            ++torn;
            continue;
        }
        // The first whole read counts as a change too, from 0. If the writer finished before this
        // loop began, the result is changes=1 with last=300 for 300 writes.
        if (read != seq)
            ++changes;
        seq = read;
    }
    std::printf("reads=%u torn=%u changes=%u last=%u\n", reads, torn, changes, seq);
    // Success needs both conditions: running out of time without a torn read still gives 3.
    return torn == 0 && seq == last ? 0 : 3;
}

// The data repeats the value's name, first7 holding "first7=value", so whoever reads it back can
// tell a misplaced write from a good one.
int writeMany(const std::u16string& subKey, const std::string& prefix, unsigned count)
{
    Registry::Key key;
    if (Registry::openKey(Registry::Hive::CurrentUser, subKey, Registry::KEY_SET_VALUE, key) != 0)
        return 2;
    for (unsigned i = 0; i < count; ++i) {
        const std::u16string name = ascii(prefix + std::to_string(i));
        const std::vector<unsigned char> data = tqtest::textData(name + u"=value");
        if (Registry::setValue(key, name, Registry::REG_SZ, data.data(),
                               static_cast<std::uint32_t>(data.size())) != 0) {
            std::fprintf(stderr, "write %u failed\n", i);
            return 3;
        }
    }
    return 0;
}

}  // namespace

// Each mode asks for its exact number of arguments, and anything else prints the usage and gives
// 64. That differs from the 2 of a key that does not open and the 3 of a failed run. Counts go
// through strtoul, which turns text without digits into 0.
int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write-loop" && argc == 5)
        return writeLoop(ascii(argv[2]), ascii(argv[3]), std::strtoul(argv[4], nullptr, 10));
    if (mode == "read-loop" && argc == 6)
        return readLoop(ascii(argv[2]), ascii(argv[3]), std::strtoul(argv[4], nullptr, 10),
                        std::atoi(argv[5]));
    if (mode == "write-many" && argc == 5)
        return writeMany(ascii(argv[2]), argv[3], std::strtoul(argv[4], nullptr, 10));
    std::fprintf(stderr, "usage: registry_helper write-loop|read-loop|write-many ...\n");
    return 64;
}
