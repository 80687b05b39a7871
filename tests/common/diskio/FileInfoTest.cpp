// File information of every kind of path against `stat -c`, the status errors, and
// set_mtime in both forms.
#include "common/diskio/FileInfo.h"

#include "ChatterTestSupport.h"
#include "DiskIOTestSupport.h"
#include "support/LogCapture.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/exception.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <sstream>

using Common::DiskIO::FileInfo;
using diskio_test::statOutput;
using diskio_test::writeFile;

namespace {

// The fields of `stat -L -c '%s %X %Y %h %u %g %i %d %f'` as the accessors give them.
std::string infoFields(const FileInfo& info)
{
    // std::hex stays in force for all later numbers, so the mode must come last: %f is the one
    // hexadecimal field of the format.
    std::ostringstream out;
    out << info.size() << ' ' << info.atime() << ' ' << info.mtime() << ' ' << info.link_count()
        << ' ' << info.uid() << ' ' << info.gid() << ' ' << info.inode() << ' ' << info.device()
        << ' ' << std::hex << info.mode();
    return out.str();
}

void makeSocket(const std::string& path)
{
    // bind creates the socket's file, which remains after the descriptor is closed, so no listener
    // is needed.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating zero: copy adds none, and the byte after
    // the path is zero because address was zero-initialized. A very long temporary folder name
    // makes the helper fail here.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

std::string filesystemErrorOf(const std::string& path, int& value)
{
    try {
        // The constructor itself queries the status and throws. value is written only when a
        // filesystem_error is caught, so callers initialize it.
        FileInfo info(path);
    } catch (const boost::filesystem::filesystem_error& e) {
        value = e.code().value();
        return e.what();
    }
    return "(nothing thrown)";
}

}  // namespace

TEST(FileInfo, KindsOfPathAgainstStat)
{
    const chatter_test::TempDir folder;
    writeFile(folder.file("file"), std::string(123, 'x'));
    writeFile(folder.file(".dotted"), "");
    ASSERT_EQ(::mkdir(folder.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
    makeSocket(folder.file("socket"));
    // Relative targets are resolved from the folder that holds the link, so "file" means the one
    // created above.
    ASSERT_EQ(::symlink("file", folder.file("link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", folder.file("dangling").c_str()), 0);
    ASSERT_EQ(::link(folder.file("file").c_str(), folder.file("hardlink").c_str()), 0);

    struct Case {
        std::string name;
        bool exists, regular, directory, fifo, socket, reparse, hidden;
    };
    // A link is described by its target, except for the reparse column, which looks at the link
    // itself. That is why "dangling" does not exist but is still a reparse point. "file/below"
    // fails with ENOTDIR and counts as missing instead of throwing.
    const Case cases[] = {
        {"file", true, true, false, false, false, false, false},
        {"hardlink", true, true, false, false, false, false, false},
        {".dotted", true, true, false, false, false, false, true},
        {"folder", true, false, true, false, false, false, false},
        {"fifo", true, false, false, true, false, false, false},
        {"socket", true, false, false, false, true, false, false},
        {"link", true, true, false, false, false, true, false},
        {"dangling", false, false, false, false, false, true, false},
        {"missing", false, false, false, false, false, false, false},
        {"file/below", false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const std::string path = folder.file(c.name);
        const FileInfo info(path);
        EXPECT_EQ(info.path(), path);
        EXPECT_EQ(info.name(), boost::filesystem::path(path).filename().string());
        EXPECT_EQ(info.exists(), c.exists) << c.name;
        EXPECT_EQ(info.is_regular_file(), c.regular) << c.name;
        EXPECT_EQ(info.is_directory(), c.directory) << c.name;
        EXPECT_EQ(info.is_fifo(), c.fifo) << c.name;
        EXPECT_EQ(info.is_socket(), c.socket) << c.name;
        EXPECT_FALSE(info.is_block_device()) << c.name;
        EXPECT_EQ(info.is_reparse_point(), c.reparse) << c.name;
        EXPECT_EQ(info.is_hidden(), c.hidden) << c.name;
        EXPECT_FALSE(info.is_system_or_temporary()) << c.name;
        if (!c.exists) {
            // A missing path gives size -1 and zeros elsewhere. The remaining checks are skipped
            // because stat would exit with an error and fail the test.
            EXPECT_EQ(infoFields(info), "-1 0 0 0 0 0 0 0 0") << c.name;
            EXPECT_FALSE(info.has_owner_permissions()) << c.name;
            continue;
        }
        // statOutput follows links by default, so "link" is compared through the target's values.
        EXPECT_EQ(infoFields(info), statOutput("%s %X %Y %h %u %g %i %d %f", path)) << c.name;
        // stat prints the major (%t) and minor (%T) device numbers in hexadecimal. Joining them as
        // major << 8 | minor fits small numbers: 8 and 1 would give 0x801 = 2049.
        EXPECT_EQ(std::to_string(info.rdevice()),
                  std::to_string(std::stoull(statOutput("%t", path), nullptr, 16) << 8 |
                                 std::stoull(statOutput("%T", path), nullptr, 16)))
            << c.name;
        const std::string birth = statOutput("%W", path);
        // stat prints "0" or "-" when the file system knows no birth time. ctime() is then
        // expected to be the status change time, otherwise the birth time.
        const std::string expectedCreation =
            birth == "0" || birth == "-" ? statOutput("%Z", path) : birth;
        EXPECT_EQ(std::to_string(info.ctime()), expectedCreation) << c.name;
        EXPECT_TRUE(info.has_owner_permissions()) << c.name;
    }
    // "file" and "hardlink" are two names of one inode, hence 2.
    EXPECT_EQ(FileInfo(folder.file("file")).link_count(), 2u);
    EXPECT_EQ(FileInfo(boost::filesystem::path(folder.file("file"))).size(), 123);
}

TEST(FileInfo, StatusErrorsCarryTheirTexts)
{
    const chatter_test::TempDir folder;
    ASSERT_EQ(::symlink("loop-b", folder.file("loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", folder.file("loop-b").c_str()), 0);
    struct Case {
        std::string path;
        std::string text;
        int value;
    };
    // 300 characters exceed the 255 bytes Linux file systems usually allow for a name. The two
    // links point at each other, so resolving either never ends and gives ELOOP.
    const Case cases[] = {
        {folder.file(std::string(300, 'n')), "Filename too long", ENAMETOOLONG},
        {folder.file("loop-a"), "Too many symbolic link levels", ELOOP},
    };
    for (const Case& c : cases) {
        int value = 0;
        const std::string what = filesystemErrorOf(c.path, value);
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the text and a colon.
        EXPECT_EQ(what.rfind(c.text + ":", 0), 0u) << what;
        EXPECT_NE(what.find(c.path), std::string::npos) << what;
        EXPECT_EQ(value, c.value) << what;
    }
}

TEST(FileInfo, PermissionDeniedText)
{
    // Root passes every permission check: as root the case runs as an unprivileged user.
    if (tqtest::rerunUnprivilegedIfRoot())
        return;
    const chatter_test::TempDir folder;
    ASSERT_EQ(::mkdir(folder.file("closed").c_str(), 0700), 0);
    writeFile(folder.file("closed/file"), "x");
    // Done after the file is written. Without search permission on the folder, even the status of
    // a file inside is denied, whatever the file's own mode.
    ASSERT_EQ(::chmod(folder.file("closed").c_str(), 0), 0);
    int value = 0;
    const std::string what = filesystemErrorOf(folder.file("closed/file"), value);
    ::chmod(folder.file("closed").c_str(), 0700);
    EXPECT_EQ(what.rfind("Permission denied:", 0), 0u) << what;
    EXPECT_EQ(value, EACCES);
}

TEST(FileInfoSetMtime, SecondsAndTimePointsBothForms)
{
    const chatter_test::TempDir folder;
    const std::string path = folder.file("file");
    writeFile(path, "x");
    const FileInfo info(path);
    const std::time_t seconds = 1000000000;  // 2001-09-09 01:46:40 UTC
    info.set_mtime(seconds);
    // Read back from disk through stat, since info may still hold the status from its
    // construction.
    EXPECT_EQ(statOutput("%Y", path), "1000000000");

    // Just short of the next second: the expected 1200000000 shows that the fraction is cut off,
    // not rounded up.
    const boost::posix_time::ptime point =
        boost::posix_time::from_time_t(1200000000) + boost::posix_time::microseconds(999999);
    info.set_mtime(point, false);
    EXPECT_EQ(statOutput("%Y", path), "1200000000");

    // The test runs under TZ=Pacific/Kiritimati (UTC+14 all year): the local wall-clock
    // time read as a time point lies 14 hours later.
    ASSERT_STREQ(std::getenv("TZ"), "Pacific/Kiritimati");
    info.set_mtime(point, true);
    // 14 * 3600 = 50400, so the file ends up with 1200050400.
    EXPECT_EQ(statOutput("%Y", path), std::to_string(1200000000 + 14 * 3600));
}

TEST(FileInfoSetMtime, FailureIsLoggedAndRethrown)
{
    const chatter_test::TempDir folder;
    // Constructing from a missing path does not throw, so the exceptions below come from
    // set_mtime.
    const FileInfo missing(folder.file("missing"));
    {
        tqtest::LogCapture log;
        EXPECT_THROW(missing.set_mtime(std::time_t(1000)), boost::filesystem::filesystem_error);
        // The log must hold the full signature, which tells the two overloads apart; changing a
        // signature means changing these texts.
        EXPECT_NE(log.text().find("void Common::DiskIO::FileInfo::set_mtime(time_t)"),
                  std::string::npos)
            << log.text();
        EXPECT_NE(log.text().find(folder.file("missing")), std::string::npos) << log.text();
    }
    {
        // A capture of its own, so the text logged by the first overload cannot satisfy the checks
        // for the second.
        tqtest::LogCapture log;
        EXPECT_THROW(missing.set_mtime(boost::posix_time::from_time_t(1000), true),
                     boost::filesystem::filesystem_error);
        EXPECT_NE(log.text().find(
                      "void Common::DiskIO::FileInfo::set_mtime(boost::posix_time::ptime, bool)"),
                  std::string::npos)
            << log.text();
    }
    // A time point that is no point in time is refused, not turned into some number.
    const std::string path = folder.file("file");
    writeFile(path, "x");
    // Taken before the refused call and compared afterwards, to show that the exception comes
    // before the file is touched.
    const std::string before = statOutput("%Y", path);
    EXPECT_THROW(FileInfo(path).set_mtime(
                     boost::posix_time::ptime(boost::posix_time::not_a_date_time), false),
                 std::invalid_argument);
    EXPECT_EQ(statOutput("%Y", path), before);
}
