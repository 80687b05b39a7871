// The stream wrapper: errno codes, open failures, the read, read_string and read_line
// codes, write failures that show only at flush or close, seeking, and closing once.
#include "common/diskio/DiskIO.h"
#include "common/diskio/FileIO.h"

#include "ChatterTestSupport.h"
#include "DiskIOTestSupport.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

using Common::DiskIO::error_from_errno;
using Common::DiskIO::FileIO;
using diskio_test::readFile;
using diskio_test::writeFile;

namespace {

// Differs from all codes expected below, so a call that leaves the error variable untouched is
// noticed.
constexpr int kUnset = -99;

// Resets error before opening, so what it holds afterwards comes from this open. The pointer is
// null on failure; tests that dereference it directly rely on the open having worked.
boost::shared_ptr<FileIO> openWith(const std::string& path, const std::string& mode, int& error)
{
    error = kUnset;
    return FileIO::open(path, mode, &error);
}

}  // namespace

TEST(ErrnoCodes, SymbolicErrorsMapToTheirCodes)
{
    struct Case {
        int error;
        int code;
    };
    // The grouping does not always follow the names: EBUSY shares 4 with the path errors, while
    // ENOTEMPTY shares 6 with EACCES and EROFS. Zero, negative and unknown numbers fall into 7, so
    // an errno of 0 is not reported as the success code 0.
    const Case cases[] = {
        {ENOENT, 4},
        {EIO, 5},
        {EACCES, 6},
        {EFAULT, 5},
        {EBUSY, 4},
        {EEXIST, 4},
        {ENOTDIR, 4},
        {EISDIR, 4},
        {ENFILE, 5},
        {EMFILE, 5},
        {ENOSPC, 5},
        {EROFS, 6},
        {ENAMETOOLONG, 4},
        {ENOTEMPTY, 6},
        // Numbers that mean something else here than on Windows, and the rest.
        {ENOSYS, 7},
        {EINVAL, 7},
        {ELOOP, 7},
        {EOVERFLOW, 7},
        {EPERM, 7},
        {0, 7},
        {-1, 7},
        {100000, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_from_errno(c.error), c.code) << "errno " << c.error;
}

TEST(FileIOOpen, FailuresGiveNoStreamAndTheirCode)
{
    const chatter_test::TempDir folder;
    writeFile(folder.file("file"), "x");
    struct Case {
        std::string path;
        std::string mode;
        int code;
    };
    // On Linux a plain fopen of a folder for reading succeeds, so the wrapper has to refuse it
    // itself. The path below a regular file yields ENOTDIR, which maps to 4 like a missing file.
    // The x in "wbx" asks for exclusive creation and fails because "file" already exists.
    const Case cases[] = {
        {folder.file("missing"), "rb", 4},
        {folder.path(), "rb", 4},  // a folder, refused for reading as on Windows
        {folder.path(), "r", 4},
        {folder.path(), "wb", 4},
        {folder.file("file") + "/below", "rb", 4},
        {folder.file("missing-folder") + "/new", "wb", 4},
        {folder.file("file"), "wbx", 4},
    };
    for (const Case& c : cases) {
        int error = kUnset;
        EXPECT_FALSE(openWith(c.path, c.mode, error)) << c.path << " " << c.mode;
        EXPECT_EQ(error, c.code) << c.path << " " << c.mode;
    }
    // No pointer, no report.
    EXPECT_FALSE(FileIO::open(folder.file("missing"), "rb"));
}

TEST(FileIOOpen, UnreadableFileIsAPermissionProblem)
{
    // Root passes every permission check: as root the case runs as an unprivileged user.
    if (tqtest::rerunUnprivilegedIfRoot())
        return;
    const chatter_test::TempDir folder;
    writeFile(folder.file("secret"), "x");
    // Mode 0 takes the read permission from the owner too, so opening fails with EACCES, which
    // maps to 6.
    ASSERT_EQ(::chmod(folder.file("secret").c_str(), 0), 0);
    int error = kUnset;
    EXPECT_FALSE(openWith(folder.file("secret"), "rb", error));
    EXPECT_EQ(error, 6);
}

TEST(FileIOOpen, ReadHintIsTheSizeOrSixtyFourMebibytes)
{
    const chatter_test::TempDir folder;
    writeFile(folder.file("ten"), "0123456789");
    writeFile(folder.file("empty"), "");
    int error = kUnset;
    // The temporary shared pointer keeps the stream alive until the end of the statement. The ten
    // bytes give a hint of 10; an empty file and a newly created one have size 0 and get the
    // fallback of 64 * 1024 * 1024 = 67108864.
    EXPECT_EQ(openWith(folder.file("ten"), "rb", error)->read_size_hint(), 10u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(openWith(folder.file("empty"), "rb", error)->read_size_hint(), 67108864u);
    EXPECT_EQ(openWith(folder.file("new"), "wb", error)->read_size_hint(), 67108864u);
}

TEST(FileIORead, CodesForFullShortAndFailedReads)
{
    const chatter_test::TempDir folder;
    writeFile(folder.file("four"), "abcd");
    struct Case {
        std::uint64_t count;
        std::string data;
        int code;
    };
    // Code 1 means that fewer bytes came than were asked for. Reading 4 of 4 bytes still gives 0,
    // because the end was reached but not run into; asking for 10 delivers the same 4 bytes with
    // code 1.
    const Case cases[] = {{0, "", 0}, {2, "ab", 0}, {4, "abcd", 0}, {10, "abcd", 1}};
    for (const Case& c : cases) {
        int error = kUnset;
        auto file = openWith(folder.file("four"), "rb", error);
        // Larger than the greatest count in the table, 10, and only the first "done" bytes are
        // compared, so the zero filling does not matter.
        std::string buffer(16, '\0');
        const std::uint64_t done = file->read(&buffer[0], c.count, &error);
        EXPECT_EQ(buffer.substr(0, done), c.data) << c.count;
        EXPECT_EQ(error, c.code) << c.count;
    }
    // A stream opened only for writing cannot be read: the error indicator.
    int error = kUnset;
    // Append mode leaves the existing bytes in place, where "wb" would empty the file. The read
    // therefore fails because of the mode and not for lack of data: code 2, not the end-of-file
    // code 1.
    auto writeOnly = openWith(folder.file("four"), "ab", error);
    char byte = 0;
    EXPECT_EQ(writeOnly->read(&byte, 1, &error), 0u);
    EXPECT_EQ(error, 2);
}

TEST(FileIORead, ReadStringCodes)
{
    const chatter_test::TempDir folder;
    writeFile(folder.file("four"), "abcd");
    writeFile(folder.file("empty"), "");
    struct Case {
        std::string file;
        std::uint64_t count;
        std::string text;
        int code;
    };
    // Same rule as for read: the code is 1 as soon as the text is shorter than the count. A count
    // of 0 is satisfied even by the empty file, so that gives 0.
    const Case cases[] = {
        {"four", 0, "", 0},     {"four", 2, "ab", 0},    {"four", 4, "abcd", 0},
        {"four", 5, "abcd", 1}, {"four", 10, "abcd", 1}, {"empty", 0, "", 0},
        {"empty", 5, "", 1},
    };
    for (const Case& c : cases) {
        int error = kUnset;
        auto file = openWith(folder.file(c.file), "rb", error);
        EXPECT_EQ(file->read_string(c.count, &error), c.text) << c.file << " " << c.count;
        EXPECT_EQ(error, c.code) << c.file << " " << c.count;
    }
    int error = kUnset;
    auto writeOnly = openWith(folder.file("four"), "ab", error);
    EXPECT_EQ(writeOnly->read_string(3, &error), "");
    EXPECT_EQ(error, 2);
}

TEST(FileIORead, ReadStringReadsPastAStaleSizeHint)
{
    // The hint is the size at opening; a file that grew since is still read whole.
    const chatter_test::TempDir folder;
    writeFile(folder.file("growing"), "0123456789");
    int error = kUnset;
    auto file = openWith(folder.file("growing"), "rb", error);
    // 300 bytes against a hint of 10. The letter changes at offset 10, where the hint ends, so a
    // read that stops there or joins its pieces wrongly does not match. Exactly 300 bytes are
    // requested, hence code 0.
    const std::string grown = std::string(10, 'a') + std::string(290, 'b');
    writeFile(folder.file("growing"), grown);
    EXPECT_EQ(file->read_string(300, &error), grown);
    EXPECT_EQ(error, 0);
}

TEST(FileIORead, ReadLineSequences)
{
    const chatter_test::TempDir folder;
    struct Line {
        std::string text;
        int code;
    };
    struct Case {
        std::string content;
        std::vector<Line> lines;
    };
    // Code 0 means that a line feed ended the line, code 1 that the file ended first. The last
    // piece of text may come together with code 1, as in "abc", so a caller must use the text
    // before it stops. The carriage return stays in the line. The content with a zero byte needs
    // its explicit length, or the string would end at that byte.
    const std::vector<Case> cases = {
        {"abc", {{"abc", 1}}},
        {"abc\n", {{"abc", 0}, {"", 1}}},
        {"a\r\nb\r\n", {{"a\r", 0}, {"b\r", 0}, {"", 1}}},
        {"", {{"", 1}}},
        {"\n\nx", {{"", 0}, {"", 0}, {"x", 1}}},
        {std::string("a\0b\n", 4), {{std::string("a\0b", 3), 0}, {"", 1}}},
    };
    for (const Case& c : cases) {
        writeFile(folder.file("lines"), c.content);
        int error = kUnset;
        auto file = openWith(folder.file("lines"), "rb", error);
        for (const Line& line : c.lines) {
            EXPECT_EQ(file->read_line(&error), line.text) << testing::PrintToString(c.content);
            EXPECT_EQ(error, line.code) << testing::PrintToString(c.content);
        }
    }
}

TEST(FileIORead, ReadLineStopsAtTheLimit)
{
    const chatter_test::TempDir folder;
    writeFile(folder.file("long"), "abcdef\nxy");
    int error = kUnset;
    auto file = openWith(folder.file("long"), "rb", error);
    // Code 9 reports a line cut at the limit, with nothing lost: "abcdef" arrives as "abcd" with
    // 9, then "ef" with 0 because its line feed follows. The final "xy" meets the end of the file
    // and gives 1.
    EXPECT_EQ(file->read_line(&error, 4), "abcd");
    EXPECT_EQ(error, 9);
    EXPECT_EQ(file->read_line(&error, 4), "ef");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(file->read_line(&error, 4), "xy");
    EXPECT_EQ(error, 1);
}

TEST(FileIOWrite, WritesReachTheFile)
{
    const chatter_test::TempDir folder;
    int error = kUnset;
    auto file = openWith(folder.file("out"), "wb", error);
    EXPECT_EQ(file->write(std::string("hello "), &error), 6u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(file->write("world", 5, &error), 5u);
    EXPECT_EQ(error, 0);
    // The writes may still sit in the stream's buffer, so the content is compared only after a
    // successful close.
    EXPECT_EQ(file->close(), 0);
    EXPECT_EQ(readFile(folder.file("out")), "hello world");
}

TEST(FileIOWrite, FullDeviceFailsAtFlushOrClose)
{
    int error = kUnset;
    // Buffered: the write is accepted, the flush finds the device full.
    auto flushed = openWith("/dev/full", "wb", error);
    ASSERT_TRUE(flushed);
    flushed->write(std::string(10, 'x'), &error);
    EXPECT_EQ(error, 0);
    // The device reports ENOSPC, which maps to 5.
    EXPECT_EQ(flushed->flush(), 5);

    auto closed = openWith("/dev/full", "wb", error);
    closed->write(std::string(10, 'x'), &error);
    EXPECT_EQ(closed->close(), 5);
    // The failed close has still used up the stream, so a second one gets the code for a closed
    // stream, 7, and not 5 again.
    EXPECT_EQ(closed->close(), 7);

    auto synced = openWith("/dev/full", "wb", error);
    synced->write(std::string(10, 'x'), &error);
    EXPECT_EQ(synced->sync(), 5);

    // More than the stream buffer: the write itself fails.
    auto large = openWith("/dev/full", "wb", error);
    EXPECT_LT(large->write(std::string(1 << 20, 'x'), &error), 1u << 20);
    // A failed write reports the general stream error 2, as a failed read does, and not the 5 that
    // flush, close and sync derive from errno.
    EXPECT_EQ(error, 2);
}

TEST(FileIOSeek, OriginsAndTell)
{
    const chatter_test::TempDir folder;
    writeFile(folder.file("digits"), "0123456789");
    int error = kUnset;
    auto file = openWith(folder.file("digits"), "rb", error);
    struct Step {
        int origin;
        std::int64_t offset;
        int code;
        std::int64_t position;
    };
    // The steps build on one another, so their order matters: 3, 3 + 2 = 5, 10 - 1 = 9, 9 - 9 = 0.
    // The two failing steps, a negative target and an unknown origin, must leave the position at
    // 0. The last one ends at 10 + 5 = 15.
    const Step steps[] = {
        {FileIO::kFromBeginning, 3, 0, 3},
        {FileIO::kFromCurrent, 2, 0, 5},
        {FileIO::kFromEnd, -1, 0, 9},
        {FileIO::kFromCurrent, -9, 0, 0},
        {FileIO::kFromBeginning, -5, 3, 0},  // EINVAL: position kept
        {7, 0, 7, 0},
        {FileIO::kFromEnd, 5, 0, 15},  // past the end is allowed
    };
    for (const Step& step : steps) {
        // Reset in each round, so a successful seek has to write 0 itself.
        error = kUnset;
        file->seek(step.origin, step.offset, &error);
        EXPECT_EQ(error, step.code) << step.origin << " " << step.offset;
        EXPECT_EQ(file->tell(), step.position) << step.origin << " " << step.offset;
    }
    // Comes back from position 15, beyond the end. Reading a byte shows that the seek moved the
    // data position and not just the value tell returns.
    file->seek(FileIO::kFromBeginning, 7, &error);
    char c = 0;
    file->read(&c, 1, &error);
    EXPECT_EQ(c, '7');
}

TEST(FileIOClose, ClosesOnceAndRefusesEverythingAfter)
{
    const chatter_test::TempDir folder;
    writeFile(folder.file("file"), "abc\n");
    int error = kUnset;
    // "r+b" allows reading and writing, so the refusals below come from the closed stream and not
    // from its mode.
    auto file = openWith(folder.file("file"), "r+b", error);
    EXPECT_TRUE(file->is_open());
    EXPECT_EQ(file->close(), 0);
    EXPECT_FALSE(file->is_open());
    EXPECT_EQ(file->close(), 7);
    EXPECT_EQ(file->flush(), 7);
    EXPECT_EQ(file->sync(), 7);
    // tell has no error parameter; -1 is its sign of failure.
    EXPECT_EQ(file->tell(), -1);
    char buffer[4];
    EXPECT_EQ(file->read(buffer, 4, &error), 0u);
    EXPECT_EQ(error, 7);
    EXPECT_EQ(file->read_string(4, &error), "");
    EXPECT_EQ(error, 7);
    EXPECT_EQ(file->read_line(&error), "");
    EXPECT_EQ(error, 7);
    EXPECT_EQ(file->write("x", 1, &error), 0u);
    EXPECT_EQ(error, 7);
    file->seek(FileIO::kFromBeginning, 0, &error);
    EXPECT_EQ(error, 7);
    // The destructor must not close the stream a second time (AddressSanitizer sees it).
    file.reset();
    // The content is unchanged, so the refused write of "x" did not reach the file.
    EXPECT_EQ(readFile(folder.file("file")), "abc\n");
}
