// New files and private folders on real folders: the bytes under the name or nothing at
// all, a symbolic link at the name never written through, the mode asked for whatever
// the umask, and every failure (a full disk, a read-only one, a folder the user may not
// write, a name too long) leaving the folder as it was.
#include "platform/process/DescriptorIo.h"
#include "platform/process/NewFile.h"
#include "platform/process/PrivateFolder.h"
#include "support/FileText.h"
#include "support/ScopedUmask.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "support/Unprivileged.h"
#include "support/UserChild.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Each test makes a TempDir of its own, calls NewFile or PrivateFolder inside it and then inspects
// the result from outside: contents, mode bits and the names left in the folder. NewFile::write
// runs over tables whose rows carry the options, a lambda that occupies the name, or a lambda that
// makes the whole attempt and hands back the errno. write returns its error, 0 for success, while
// openForAppend returns a descriptor and leaves the reason in errno. The umask belongs to the
// whole process, so the tests that check modes fix it before the call.
const std::string kBytes = "\x89PNG\r\n\x1a\n and the rest";

// Runs `write` as an unprivileged user when the test runs as root (root writes where it
// likes), in this process otherwise: the errno it returned, -1 when the child did not end.
int asUnprivilegedUser(const std::function<int()>& write)
{
    if (!tqtest::UserChild::available())
        return write();
    // No errno is negative, so a child that did not end can't be taken for the expected failure.
    return tqtest::UserChild::run(tqtest::kUnprivilegedId, write).value_or(-1);
}

TEST(NewFile, WritesTheBytesUnderTheNameWithTheModeAskedForWhateverTheUmask)
{
    // The expected mode is the one asked for less the umask's bits: 0666 under 022 gives 0644,
    // under 002 it gives 0664. 0600 has no group or other bits to lose, and with a umask of 0 it
    // can only come from the request itself.
    struct ModeCase {
        const char* name;
        NewFile::Options options;
        mode_t umask;
        mode_t mode;
    };
    const ModeCase cases[] = {
        {"private, usual umask", {0600, NewFile::Existing::Replaced}, 022, 0600},
        {"private, open umask", {0600, NewFile::Existing::Refused}, 0, 0600},
        {"document, usual umask", {0666, NewFile::Existing::Refused}, 022, 0644},
        {"document, group umask", {0666, NewFile::Existing::Replaced}, 002, 0664},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        tqtest::TempDir dir;
        const tqtest::ScopedUmask mask(c.umask);
        const std::string path = dir.file("shot.png");
        // ASSERT leaves the whole test, later rows included.
        ASSERT_EQ(NewFile::write(path, kBytes.data(), kBytes.size(), c.options), 0);
        EXPECT_EQ(tqtest::readFile(path), kBytes);
        EXPECT_EQ(tqtest::fileMode(path), c.mode);
        // No temporary file stays beside it.
        EXPECT_EQ(tqtest::filesIn(dir.path()), std::vector<std::string>{"shot.png"});
    }
}

TEST(NewFile, WhatHoldsTheNameIsNeverWrittenThroughAndOnlyReplacedWhenAsked)
{
    struct Holder {
        const char* name;
        // Puts something at `path`; `outside` is a file of another folder.
        std::function<void(const std::string& path, const std::string& outside)> make;
    };
    // The two links catch different mistakes: writing through the dangling one would create the
    // outside file, writing through the other would change its text.
    const Holder holders[] = {
        {"dangling link", [](const std::string& path,
                             const std::string& outside) { fs::create_symlink(outside, path); }},
        {"link to a file",
         [](const std::string& path, const std::string& outside) {
             // The unnamed stream is closed at the end of this statement, so the text is on disk
             // before the link is made.
             std::ofstream(outside) << "outside";
             fs::create_symlink(outside, path);
         }},
        {"file",
         [](const std::string& path, const std::string&) { std::ofstream(path) << "theirs"; }},
    };
    for (const Holder& holder : holders) {
        for (const NewFile::Existing existing :
             {NewFile::Existing::Refused, NewFile::Existing::Replaced}) {
            SCOPED_TRACE(std::string(holder.name) +
                         (existing == NewFile::Existing::Refused ? ", refused" : ", replaced"));
            tqtest::TempDir dir;
            fs::create_directories(dir.file("Screenshots"));
            // This folder must exist: without it a write through the dangling link would fail with
            // ENOENT, and the missing target would prove nothing.
            fs::create_directories(dir.file("outside"));
            const std::string path = dir.file("Screenshots/victim.png");
            const std::string outside = dir.file("outside/victim.png");
            holder.make(path, outside);
            // Taken after make, because the "link to a file" row creates the outside file itself;
            // it is true for that row only.
            const bool outsideBefore = fs::exists(outside);
            // For a link the target path is recorded, since reading it would follow the link and a
            // dangling one has nothing to read.
            const std::string before =
                fs::is_symlink(path) ? fs::read_symlink(path).string() : tqtest::readFile(path);

            const int error = NewFile::write(path, kBytes.data(), kBytes.size(), {0666, existing});

            // Whatever happens, nothing reaches the link's target.
            EXPECT_EQ(fs::exists(outside), outsideBefore);
            if (outsideBefore) {
                EXPECT_EQ(tqtest::readFile(outside), "outside");
            }
            if (existing == NewFile::Existing::Refused) {
                EXPECT_EQ(error, EEXIST);
                EXPECT_EQ(
                    fs::is_symlink(path) ? fs::read_symlink(path).string() : tqtest::readFile(path),
                    before);
            } else {
                EXPECT_EQ(error, 0);
                // Checked apart from the bytes, because readFile follows a link and would find the
                // same bytes in its target.
                EXPECT_FALSE(fs::is_symlink(path));
                EXPECT_EQ(tqtest::readFile(path), kBytes);
            }
            EXPECT_EQ(tqtest::filesIn(dir.file("Screenshots")),
                      std::vector<std::string>{"victim.png"});
        }
    }
}

TEST(NewFile, FailuresGiveTheSystemsReasonAndLeaveTheFolderAsItWas)
{
    struct FailureCase {
        const char* name;
        int error;
        bool needsRoot;
        // Prepares the folder and writes into it: the errno.
        std::function<int(const std::string& folder)> run;
    };
    // Longer than the 255 bytes that the usual Linux file systems allow for one name.
    const std::string longName(300, 'a');
    const FailureCase cases[] = {
        {"name too long", ENAMETOOLONG, false,
         [&](const std::string& folder) {
             return NewFile::write(folder + "/" + longName + ".png", kBytes.data(), kBytes.size(),
                                   {});
         }},
        {"folder missing", ENOENT, false,
         [](const std::string& folder) {
             // write does not make missing parents, unlike PrivateFolder::make.
             return NewFile::write(folder + "/gone/a.png", kBytes.data(), kBytes.size(), {});
         }},
        {"folder the user may not write", EACCES, false,
         [](const std::string& folder) {
             ::chmod(folder.c_str(), 0555);
             // Mode 0555 still lets the user list and enter the folder; only making a name in it
             // is denied. The mode is set out here, since the unprivileged child does not own the
             // folder.
             const int error = asUnprivilegedUser([&] {
                 return NewFile::write(folder + "/a.png", kBytes.data(), kBytes.size(), {});
             });
             ::chmod(folder.c_str(), 0755);
             return error;
         }},
        {"disk full", ENOSPC, true,
         [](const std::string& folder) {
             tqtest::TmpfsMount disk(folder, "64k");
             disk.fill(".filler");
             const int error = NewFile::write(folder + "/a.png", kBytes.data(), kBytes.size(), {});
             // The filler goes first, so that whatever is still listed was left by write. The
             // check is made here because the disk object ends with this lambda, before the loop
             // looks at the folder.
             fs::remove(folder + "/.filler");
             EXPECT_TRUE(tqtest::filesIn(folder).empty());
             return error;
         }},
        {"read-only disk", EROFS, true,
         [](const std::string& folder) {
             tqtest::TmpfsMount disk(folder, "64k");
             disk.setReadOnly(true);
             return NewFile::write(folder + "/a.png", kBytes.data(), kBytes.size(), {});
         }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only this row is passed over; GTEST_SKIP would end the test and drop the rows that need
        // no root.
        if (c.needsRoot && !tqtest::TmpfsMount::available()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": mounting needs root\n";
            continue;
        }
        tqtest::TempDir dir;
        // Another user may reach the folder: only its own mode keeps the writer out.
        ::chmod(dir.path().c_str(), 0755);
        const std::string folder = dir.file("Screenshots");
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(c.run(folder), c.error) << std::strerror(c.error);
        EXPECT_TRUE(tqtest::filesIn(folder).empty());
    }
}

TEST(NewFile, AppendingCreatesWithTheModeAndRefusesALinkAtTheName)
{
    tqtest::TempDir dir;
    // With nothing masked, the 0600 found below must come from the argument.
    const tqtest::ScopedUmask mask(0);
    const std::string path = dir.file("dump.txt");
    // The first round creates the file and the second opens the existing one. Two lines at the end
    // show that the second open neither truncated the file nor wrote from its start.
    for (int round = 0; round < 2; ++round) {
        const FileDescriptor file = NewFile::openForAppend(path.c_str(), 0600);
        ASSERT_TRUE(file.isValid());
        EXPECT_EQ(DescriptorIo::writeAll(file.get(), "line\n", 5), 0);
    }
    EXPECT_EQ(tqtest::readFile(path), "line\nline\n");
    EXPECT_EQ(tqtest::fileMode(path), 0600u);

    const std::string link = dir.file("link.txt");
    fs::create_symlink(dir.file("target.txt"), link);
    // Cleared so that the ELOOP below can't be left over from an earlier call. The link dangles,
    // so following it would create target.txt.
    errno = 0;
    EXPECT_FALSE(NewFile::openForAppend(link.c_str(), 0600).isValid());
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(fs::exists(dir.file("target.txt")));
}

TEST(PrivateFolder, MadeForItsOwnerOnlyWithItsMissingParentsAndALooseOneTightenedOnce)
{
    tqtest::TempDir dir;
    // Under this umask a plain mkdir with 0777 would give 0755, so the 0700 below shows that the
    // mode is asked for explicitly.
    const tqtest::ScopedUmask mask(022);
    // Neither "home" nor ".brindle" exists yet, so one call has to make three levels.
    const std::string storage = dir.file("home/.brindle");
    const std::string hidden = storage + "/.Screenshots";
    PrivateFolder::Result made = PrivateFolder::make(hidden);
    EXPECT_EQ(made.error, 0);
    EXPECT_FALSE(made.tightened);
    for (const std::string& folder : {dir.file("home"), storage, hidden})
        EXPECT_EQ(tqtest::fileMode(folder), 0700u) << folder;

    // Made 0755 by someone else: tightened, and only the first time.
    ::chmod(hidden.c_str(), 0755);
    ::chmod(dir.file("home").c_str(), 0755);
    // Both the folder and its grandparent "home" are now 0755; the result speaks of the named
    // folder alone, and its old mode comes back in previousMode.
    made = PrivateFolder::make(hidden);
    EXPECT_EQ(made.error, 0);
    EXPECT_TRUE(made.tightened);
    EXPECT_EQ(made.previousMode, 0755u);
    EXPECT_EQ(tqtest::fileMode(hidden), 0700u);
    EXPECT_FALSE(PrivateFolder::make(hidden).tightened);
    // A parent that was there is the user's business.
    EXPECT_EQ(tqtest::fileMode(dir.file("home")), 0755u);

    std::ofstream(dir.file("a-file")) << "x";
    // A regular file gives ENOTDIR both as the folder itself and as a parent on the way to it.
    EXPECT_EQ(PrivateFolder::make(dir.file("a-file")).error, ENOTDIR);
    EXPECT_EQ(PrivateFolder::make(dir.file("a-file/below")).error, ENOTDIR);
}

}  // namespace
