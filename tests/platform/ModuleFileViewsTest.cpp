// The pages of views of module files outside the modules' segments are given back; every
// other mapping keeps its pages. Residency comes from the kernel (/proc/self/smaps), the
// segments of the test program from readelf, the contents from pread of the file.

#include "platform/crash/ModuleFileViews.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::MapsEntry;
using platform::parseMapsLine;

// Fields are compared with expected only when parses is true, so rows that must be refused leave
// expected empty.
struct MapsLineCase {
    const char* line;
    bool parses;
    MapsEntry expected;
};

// The expected values fix the base of each number: range, offset and device are hexadecimal, the
// inode is decimal. So "103:02 42" must give major 0x103, minor 2 and inode 42. The refused rows
// lack the inode, lack the start of the range, or are empty.
const MapsLineCase kMapsLines[] = {
    {"7f12a0000000-7f12a0021000 r--p 001b7000 fe:01 1234567                    /usr/bin/x",
     true,
     {0x7f12a0000000, 0x7f12a0021000, false, true, 0x1b7000, 0xfe, 0x01, 1234567}},
    {"55d0c0000000-55d0c0004000 rw-p 00000000 00:00 0 ",
     true,
     {0x55d0c0000000, 0x55d0c0004000, true, true, 0, 0, 0, 0}},
    {"7ffd00000000-7ffd00002000 r--s 00000000 103:02 42 /dev/shm/x",
     true,
     {0x7ffd00000000, 0x7ffd00002000, false, false, 0, 0x103, 0x02, 42}},
    {"7f12a0000000-7f12a0021000 r--p 001b7000 fe:01", false, {}},
    {"7f12a0021000 r--p 001b7000 fe:01 12 /x", false, {}},
    {"", false, {}},
};

TEST(ModuleFileViewsTest, MapsLinesAreReadFieldByField)
{
    for (const MapsLineCase& c : kMapsLines) {
        MapsEntry entry;
        // A wrong verdict ends the test here, since the fields of a line that was not read mean
        // nothing.
        ASSERT_EQ(parseMapsLine(c.line, entry), c.parses) << c.line;
        if (!c.parses)
            continue;
        EXPECT_EQ(entry.start, c.expected.start) << c.line;
        EXPECT_EQ(entry.end, c.expected.end) << c.line;
        EXPECT_EQ(entry.writable, c.expected.writable) << c.line;
        EXPECT_EQ(entry.isPrivate, c.expected.isPrivate) << c.line;
        EXPECT_EQ(entry.offset, c.expected.offset) << c.line;
        EXPECT_EQ(entry.deviceMajor, c.expected.deviceMajor) << c.line;
        EXPECT_EQ(entry.deviceMinor, c.expected.deviceMinor) << c.line;
        EXPECT_EQ(entry.inode, c.expected.inode) << c.line;
    }
}

// The kernel's count of resident kilobytes of the mapping that starts at address.
long residentKb(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(address);
    // True while the field lines being read belong to the wanted mapping; each new range line sets
    // it again.
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        // A mapping's first line; its field lines ("Rss:   12 kB") never read as a range.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
            // Only an exact start counts, so the caller must pass the first byte of a mapping, not
            // an address inside it.
            inside = from == start;
            continue;
        }
        // Searching backwards from position 0 makes this a prefix test. stol skips the blanks
        // after the colon and stops before "kB".
        if (inside && line.rfind("Rss:", 0) == 0)
            return std::stol(line.substr(4));
    }
    // No mapping starts at the address. This differs from 0, so a view that was unmapped
    // altogether can't pass for one whose pages were given back.
    return -1;
}

// The end of the last PT_LOAD segment's file range of the program, from readelf.
std::uint64_t endOfLoadedSegments(const std::string& program)
{
    // The wide format keeps each program header on one line, which the line by line match below
    // needs.
    const tqtest::ProcessResult result = tqtest::runProcess({"/usr/bin/readelf", "-lW", program});
    std::uint64_t end = 0;
    // Captures the file offset and the size in the file and skips the two addresses between them.
    // A header with offset 0x2000 and file size 0x1500 ends at 0x3500; the largest such end is
    // kept.
    const std::regex load(
        R"(^\s*LOAD\s+0x([0-9a-f]+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+0x([0-9a-f]+))");
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, load))
            end = std::max<std::uint64_t>(
                end, std::stoull(match[1], nullptr, 16) + std::stoull(match[2], nullptr, 16));
    }
    // Stays 0 when no LOAD line was found, for instance when readelf gave no output; the caller
    // asserts on that.
    return end;
}

// Owns one private mapping of a part of a file. Failure to open or map shows as a null data, which
// the test checks before it reads.
class FileMapping {
public:
    // The offset must be a multiple of the page size, as mmap demands. The descriptor can be
    // closed at once because the mapping keeps the file by itself.
    FileMapping(const std::string& path, off_t offset, std::size_t length, int protection)
        : length(length)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        void* mapped = ::mmap(nullptr, length, protection, MAP_PRIVATE, fd, offset);
        ::close(fd);
        data = mapped == MAP_FAILED ? nullptr : static_cast<unsigned char*>(mapped);
    }
    ~FileMapping()
    {
        if (data != nullptr)
            ::munmap(data, length);
    }
    // A copy would unmap the same range a second time.
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    unsigned char* data = nullptr;
    std::size_t length;
};

// Reads through pread and not through a mapping, so the expected contents don't depend on the
// views under test. The result is shorter than length at the end of the file and empty when the
// read fails.
std::string bytesAt(const std::string& path, off_t offset, std::size_t length)
{
    std::string bytes(length, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = ::pread(fd, bytes.data(), length, offset);
    ::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

struct ViewCase {
    const char* name;
    bool moduleFile;  // the test program itself, else a copy that is no module
    bool beyondSegments;  // the mapping's file range lies after every PT_LOAD segment
    bool written;  // mapped writable and one byte changed
    bool released;
};

// The first row meets all the conditions for release. Each later row breaks exactly one of them:
// the range, the unchanged pages, or the file being a module.
const ViewCase kViews[] = {
    {"read-only view of the program beyond its segments", true, true, false, true},
    {"read-only view inside the program's segments", true, false, false, false},
    {"written private view of the program beyond its segments", true, true, true, false},
    {"read-only view of a file that is no module", false, true, false, false},
};

TEST(ModuleFileViewsTest, OnlyCleanViewsOfModulesOutsideTheirSegmentsGiveBackTheirPages)
{
    const std::string program = tqtest::selfExecutable();
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t loadedEnd = endOfLoadedSegments(program);
    ASSERT_GT(loadedEnd, 0u);
    struct stat status {};
    ASSERT_EQ(::stat(program.c_str(), &status), 0);
    // The first whole page after the segments.
    const std::uint64_t pageSize = static_cast<std::uint64_t>(page);
    // Rounds up to a page boundary, as mmap needs. With pages of 4096 bytes an end of 0x3500 gives
    // 0x4000, and an end already on a boundary stays as it is.
    const off_t beyond = static_cast<off_t>((loadedEnd + pageSize - 1) / pageSize * pageSize);
    constexpr std::size_t kPages = 4;
    const std::size_t length = kPages * static_cast<std::size_t>(page);
    // The file must hold four whole pages past that point; touching a mapped page that lies wholly
    // beyond the end of the file raises SIGBUS.
    ASSERT_GE(status.st_size, beyond + static_cast<off_t>(length))
        << "the test program has nothing after its segments";

    tqtest::TempDir folder("module-views");
    const std::string copy = folder.file("not-a-module");
    // The copy has the same bytes and length, so the same offset is valid in it and only the
    // identity of the file differs.
    tqtest::writeFile(copy, bytesAt(program, 0, static_cast<std::size_t>(status.st_size)));

    for (const ViewCase& c : kViews) {
        SCOPED_TRACE(c.name);
        const std::string path = c.moduleFile ? program : copy;
        const off_t offset = c.beyondSegments ? beyond : 0;
        // PROT_WRITE works although the file was opened read-only, because the mapping is private
        // and never writes to the file.
        FileMapping view(path, offset, length, PROT_READ | (c.written ? PROT_WRITE : 0));
        ASSERT_NE(view.data, nullptr);
        std::string expected = bytesAt(path, offset, length);
        unsigned sum = 0;
        // Reads one byte of each page so that all of them become resident. The sum is used in the
        // message below, which gives the reads a purpose.
        for (std::size_t i = 0; i < length; i += static_cast<std::size_t>(page))
            sum += view.data[i];
        if (c.written) {
            // The write gives the process its own copy of the page. The file doesn't hold this
            // byte, so dropping the page would lose it.
            view.data[1] ^= 0xFF;
            expected[1] = static_cast<char>(expected[1] ^ 0xFF);
        }
        const long before = residentKb(view.data);
        // Four pages of 4096 bytes must count as at least 16 kB; without this the later 0 would
        // prove nothing.
        ASSERT_GE(before, static_cast<long>(length / 1024)) << sum;

        // Made anew for each row, after the view exists and its pages are resident.
        auto views = std::make_unique<platform::ModuleFileViews>();
        views->releasePages();

        // Must be measured before the memcmp below, which reads the view and so brings released
        // pages back from the file.
        const long after = residentKb(view.data);
        if (c.released)
            EXPECT_EQ(after, 0);
        else
            EXPECT_EQ(after, before);
        // Given back or not, the view still reads what it held.
        EXPECT_EQ(std::memcmp(view.data, expected.data(), length), 0);
    }
}

}  // namespace
