// move_file and merge_move: times kept, failures rethrown, and merged trees compared by
// Python's filecmp with trees the test writes itself.
#include "common/diskio/MoveFile.h"

#include "ChatterTestSupport.h"
#include "DiskIOTestSupport.h"
#include "support/LogCapture.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>
#include <boost/filesystem/exception.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

namespace fs = std::filesystem;
using diskio_test::readFile;
using diskio_test::statOutput;
using diskio_test::treeDifferences;
using diskio_test::TreeFile;
using diskio_test::writeFile;
using diskio_test::writeTree;

namespace {

// These go in as the last argument of merge_move and decide only entries present on both sides:
// with 0 the source's file replaces the target's, with 1 the target's file stays. Entries on one
// side alone end up in the target either way.
constexpr int kSourceWins = 0;
constexpr int kTargetWins = 1;

// Sets access and modification time to the same value, on a link itself rather than on what it
// points to. Without AT_SYMLINK_NOFOLLOW the call would fail on a dangling link. A failed ASSERT
// leaves just this helper, so the calling test records the failure and carries on.
void setTime(const std::string& path, long seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A folder on another file system than the temporary folder, when there is one.
std::string otherFileSystemFolder(const std::string& besides)
{
    // An empty result covers four cases: /dev/shm is missing, the given folder can't be examined,
    // both have the same device number, or mkdtemp fails. Otherwise the caller owns the new folder
    // and has to remove it.
    struct stat here, there;
    if (::stat("/dev/shm", &there) != 0 || ::stat(besides.c_str(), &here) != 0 ||
        here.st_dev == there.st_dev)
        return std::string();
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/dev/shm/tq-diskio-XXXXXX";
    return ::mkdtemp(pattern) != nullptr ? pattern : std::string();
}

// The two trees overlap in "a" and "sub/b" alone. Each content names its side and its file, so a
// merged tree shows which side won every clash and that no content landed under another name.
const std::vector<TreeFile> kSourceTree = {
    {"a", "source a"},
    {"sub/b", "source b"},
    {"sub/c", "source c"},
    {"sub/deep/d", "source d"},
};
const std::vector<TreeFile> kTargetTree = {
    {"a", "target a"},
    {"sub/b", "target b"},
    {"sub/e", "target e"},
    {"f", "target f"},
};

}  // namespace

TEST(MoveFile, KeepsTheModificationTimeToTheNanosecond)
{
    const chatter_test::TempDir folder;
    writeFile(folder.file("from"), "content");
    setTime(folder.file("from"), 1300000000, 123456789);
    // The time has to be read before the move, because afterwards the old path is gone. Both
    // readings are text from the same helper, so a lost fraction of a second shows as a
    // difference.
    const std::string before = statOutput("%y", folder.file("from"));
    EXPECT_TRUE(dio::move_file(folder.file("from"), folder.file("to"), 0));
    EXPECT_FALSE(fs::exists(folder.file("from")));
    EXPECT_EQ(statOutput("%y", folder.file("to")), before);
    EXPECT_EQ(readFile(folder.file("to")), "content");

    // A dangling link moves as a link, with its own time.
    ASSERT_EQ(::symlink("nowhere", folder.file("link").c_str()), 0);
    // The link points to a name that doesn't exist, so a move that followed it would find no file
    // to carry over. The text of the link must arrive unchanged as well.
    setTime(folder.file("link"), 1100000000, 5);
    const std::string linkTime = statOutput("%y", folder.file("link"), false);
    EXPECT_TRUE(dio::move_file(folder.file("link"), folder.file("moved-link"), 0));
    EXPECT_EQ(statOutput("%y", folder.file("moved-link"), false), linkTime);
    EXPECT_EQ(fs::read_symlink(folder.file("moved-link")), "nowhere");
}

TEST(MoveFile, ModeOneLeavesAnExistingTarget)
{
    const chatter_test::TempDir folder;
    writeFile(folder.file("from"), "new");
    writeFile(folder.file("to"), "old");
    // With mode 1 an existing target makes the move return false and leaves both files as they
    // were. The second call depends on that: it moves the same source again with mode 0, which
    // overwrites "old" with "new".
    EXPECT_FALSE(dio::move_file(folder.file("from"), folder.file("to"), 1));
    EXPECT_EQ(readFile(folder.file("from")), "new");
    EXPECT_EQ(readFile(folder.file("to")), "old");
    EXPECT_TRUE(dio::move_file(folder.file("from"), folder.file("to"), 0));
    EXPECT_EQ(readFile(folder.file("to")), "new");
}

TEST(MoveFile, CrossDeviceMoveIsLoggedAndRethrown)
{
    const chatter_test::TempDir folder;
    // A rename can't cross file systems, so a target on another device is a dependable way to make
    // the move fail.
    const std::string other = otherFileSystemFolder(folder.path());
    if (other.empty())
        GTEST_SKIP() << "no second file system";
    writeFile(folder.file("from"), "content");
    tqtest::LogCapture log;
    // The exception is Boost's type, although the test does its own checks with std::filesystem. A
    // handler for std::filesystem::filesystem_error would not catch it.
    EXPECT_THROW(dio::move_file(folder.file("from"), other + "/to", 0),
                 boost::filesystem::filesystem_error);
    EXPECT_NE(log.text().find("Error: In dio::move_file: "), std::string::npos) << log.text();
    EXPECT_EQ(readFile(folder.file("from")), "content");
    // This folder lies in /dev/shm, outside the TempDir, so the test deletes it itself.
    fs::remove_all(other);
}

TEST(MergeMove, BothPoliciesMergeTrees)
{
    struct Case {
        int policy;
        std::vector<TreeFile> expected;
    };
    // The expected trees differ only in "a" and "sub/b", the two paths both sides have. The other
    // four entries are the same under either policy, including "sub/deep/d", whose parent folder
    // the target lacks.
    const Case cases[] = {
        {kSourceWins,
         {{"a", "source a"},
          {"sub/b", "source b"},
          {"sub/c", "source c"},
          {"sub/deep/d", "source d"},
          {"sub/e", "target e"},
          {"f", "target f"}}},
        {kTargetWins,
         {{"a", "target a"},
          {"sub/b", "target b"},
          {"sub/c", "source c"},
          {"sub/deep/d", "source d"},
          {"sub/e", "target e"},
          {"f", "target f"}}},
    };
    for (const Case& c : cases) {
        // Each policy gets a fresh folder, since a merge uses up its source and changes its
        // target.
        const chatter_test::TempDir folder;
        writeTree(folder.file("source"), kSourceTree);
        writeTree(folder.file("target"), kTargetTree);
        writeTree(folder.file("expected"), c.expected);
        EXPECT_TRUE(dio::merge_move(folder.file("source"), folder.file("target"), c.policy))
            << c.policy;
        EXPECT_EQ(treeDifferences(folder.file("target"), folder.file("expected")), "") << c.policy;
        // The source goes under kTargetWins too, where its "a" and "sub/b" lost: the losing source
        // files are deleted, not left behind.
        EXPECT_FALSE(fs::exists(folder.file("source"))) << c.policy;
    }
}

TEST(MergeMove, MissingTargetTakesTheWholeTree)
{
    const chatter_test::TempDir folder;
    writeTree(folder.file("source"), kSourceTree);
    // The source no longer exists after the move, so the tree to compare with is written a second
    // time beforehand.
    writeTree(folder.file("expected"), kSourceTree);
    EXPECT_TRUE(dio::merge_move(folder.file("source"), folder.file("target"), kSourceWins));
    EXPECT_EQ(treeDifferences(folder.file("target"), folder.file("expected")), "");
    EXPECT_FALSE(fs::exists(folder.file("source")));
}

TEST(MergeMove, FileAndFolderConflicts)
{
    // A folder in the source where the target has a file: the folder replaces the file.
    {
        const chatter_test::TempDir folder;
        writeTree(folder.file("source"), {{"x/inner", "source inner"}});
        // "y" has no counterpart in the source. It shows that replacing the file "x" by a folder
        // leaves its neighbours alone.
        writeTree(folder.file("target"), {{"x", "target file"}, {"y", "target y"}});
        writeTree(folder.file("expected"), {{"x/inner", "source inner"}, {"y", "target y"}});
        EXPECT_TRUE(dio::merge_move(folder.file("source"), folder.file("target"), kSourceWins));
        EXPECT_EQ(treeDifferences(folder.file("target"), folder.file("expected")), "");
    }
    // A file in the source where the target has a folder, target winning: the folder stays.
    {
        const chatter_test::TempDir folder;
        writeTree(folder.file("source"), {{"x", "source file"}});
        writeTree(folder.file("target"), {{"x/inner", "target inner"}});
        writeTree(folder.file("expected"), {{"x/inner", "target inner"}});
        // The result is true although nothing was moved. The source's "x" lost to the folder, was
        // dropped, and its emptied source folder was removed with it.
        EXPECT_TRUE(dio::merge_move(folder.file("source"), folder.file("target"), kTargetWins));
        EXPECT_EQ(treeDifferences(folder.file("target"), folder.file("expected")), "");
        EXPECT_FALSE(fs::exists(folder.file("source")));
    }
    // The same, source winning: a folder with content is not removed to make room.
    {
        const chatter_test::TempDir folder;
        writeTree(folder.file("source"), {{"x", "source file"}});
        writeTree(folder.file("target"), {{"x/inner", "target inner"}});
        tqtest::LogCapture log;
        // The refusal is reported by false and a log line, not by an exception, and both sides
        // keep their content. The two spaces in the logged text are part of what is matched.
        EXPECT_FALSE(dio::merge_move(folder.file("source"), folder.file("target"), kSourceWins));
        EXPECT_NE(log.text().find("Filesystem error in  merge_move_impl"), std::string::npos)
            << log.text();
        EXPECT_EQ(readFile(folder.file("source/x")), "source file");
        EXPECT_EQ(readFile(folder.file("target/x/inner")), "target inner");
    }
}

TEST(MergeMove, MissingSourceChangesNothing)
{
    const chatter_test::TempDir folder;
    // The same tree is written twice because the merge could alter the target; the second copy is
    // out of its reach.
    writeTree(folder.file("target"), kTargetTree);
    writeTree(folder.file("expected"), kTargetTree);
    EXPECT_FALSE(dio::merge_move(folder.file("missing"), folder.file("target"), kSourceWins));
    EXPECT_EQ(treeDifferences(folder.file("target"), folder.file("expected")), "");
}

TEST(MergeMove, SourceAndTargetTheSameRemovesNothing)
{
    for (const int policy : {kSourceWins, kTargetWins}) {
        const chatter_test::TempDir folder;
        writeTree(folder.file("tree"), kSourceTree);
        writeTree(folder.file("expected"), kSourceTree);
        writeFile(folder.file("file"), "only copy");
        // A hard link is a second name for the same file, and "linked-parent" reaches the same
        // tree by another path. Comparing path strings would miss both.
        ASSERT_EQ(::link(folder.file("file").c_str(), folder.file("hardlink").c_str()), 0);
        ASSERT_EQ(::symlink("tree", folder.file("linked-parent").c_str()), 0);
        struct Pair {
            std::string from, to;
        };
        // Each pair names one thing twice. For example, "tree/sub" and "linked-parent/sub" are
        // different strings for the same folder, and a merge that deleted the losing side would
        // delete the only copy.
        const Pair pairs[] = {
            {folder.file("tree"), folder.file("tree")},
            {folder.file("tree/sub"), folder.file("linked-parent/sub")},
            {folder.file("tree/a"), folder.file("linked-parent/a")},
            {folder.file("file"), folder.file("hardlink")},
            {folder.file("file"), folder.file("file")},
        };
        for (const Pair& pair : pairs) {
            // A new capture for each pair keeps the message of an earlier pair from satisfying
            // this check.
            tqtest::LogCapture log;
            EXPECT_FALSE(dio::merge_move(pair.from, pair.to, policy)) << pair.from << " " << policy;
            EXPECT_NE(log.text().find("merge_move: source and target are the same file:"),
                      std::string::npos)
                << log.text();
        }
        // The pairs share one tree and one file, so checking once after the loop catches damage
        // done by any of them.
        EXPECT_EQ(treeDifferences(folder.file("tree"), folder.file("expected")), "") << policy;
        EXPECT_EQ(readFile(folder.file("file")), "only copy");
        EXPECT_EQ(readFile(folder.file("hardlink")), "only copy");
    }
}

TEST(MergeMove, LinksToOutsideFoldersAreMovedAsLinksNeverEmptied)
{
    const std::vector<TreeFile> outsideFiles = {{"keep-1", "outside 1"},
                                                {"deeper/keep-2", "outside 2"}};
    for (const int policy : {kSourceWins, kTargetWins}) {
        const chatter_test::TempDir folder;
        writeTree(folder.file("outside"), outsideFiles);
        writeTree(folder.file("outside-expected"), outsideFiles);
        writeTree(folder.file("source"), {{"plain", "source plain"}});
        // The link holds the full path of the folder, so it still leads there after moving from
        // "source" to "target". Nothing in the target clashes with it, so both policies must give
        // the same result.
        ASSERT_EQ(::symlink(folder.file("outside").c_str(), folder.file("source/new-link").c_str()),
                  0);
        writeTree(folder.file("target"), {{"other", "target other"}});

        EXPECT_TRUE(dio::merge_move(folder.file("source"), folder.file("target"), policy))
            << policy;
        EXPECT_EQ(treeDifferences(folder.file("outside"), folder.file("outside-expected")), "")
            << policy;
        // This is an ASSERT because read_symlink throws when the path is not a link.
        ASSERT_TRUE(fs::is_symlink(folder.file("target/new-link"))) << policy;
        EXPECT_EQ(fs::read_symlink(folder.file("target/new-link")), folder.file("outside"))
            << policy;
        EXPECT_EQ(readFile(folder.file("target/plain")), "source plain") << policy;
    }
    // A link in the source where the target has a folder of the same name: the link is
    // never entered, so the folder it points to keeps its files. Source winning, the
    // target folder cannot make room (it is not empty); target winning, the link goes.
    struct Clash {
        int policy;
        bool result;
        bool linkLeft;
    };
    // Source winning, the merge returns false and the link is still in the source. Target winning,
    // it returns true and the link is gone, just as a losing plain file would be.
    for (const Clash& c : {Clash{kSourceWins, false, true}, Clash{kTargetWins, true, false}}) {
        const chatter_test::TempDir folder;
        writeTree(folder.file("outside"), outsideFiles);
        writeTree(folder.file("outside-expected"), outsideFiles);
        fs::create_directories(folder.file("source"));
        ASSERT_EQ(::symlink(folder.file("outside").c_str(), folder.file("source/clash").c_str()),
                  0);
        writeTree(folder.file("target"), {{"clash/target-file", "target clash"}});
        EXPECT_EQ(dio::merge_move(folder.file("source"), folder.file("target"), c.policy), c.result)
            << c.policy;
        EXPECT_EQ(treeDifferences(folder.file("outside"), folder.file("outside-expected")), "")
            << c.policy;
        EXPECT_EQ(readFile(folder.file("target/clash/target-file")), "target clash") << c.policy;
        // "keep-1" would turn up here if the merge had gone through the link and moved the
        // contents of the outside folder.
        EXPECT_FALSE(fs::exists(folder.file("target/clash/keep-1"))) << c.policy;
        // is_symlink gives false for a path that doesn't exist, so this also works once the whole
        // source has been removed.
        EXPECT_EQ(fs::is_symlink(folder.file("source/clash")), c.linkLeft) << c.policy;
    }
    // The source itself a link to a folder elsewhere: the link moves, the folder stays.
    const chatter_test::TempDir folder;
    writeTree(folder.file("outside"), outsideFiles);
    writeTree(folder.file("outside-expected"), outsideFiles);
    ASSERT_EQ(::symlink(folder.file("outside").c_str(), folder.file("link").c_str()), 0);
    EXPECT_TRUE(dio::merge_move(folder.file("link"), folder.file("moved"), kSourceWins));
    EXPECT_TRUE(fs::is_symlink(folder.file("moved")));
    EXPECT_EQ(treeDifferences(folder.file("outside"), folder.file("outside-expected")), "");
}

TEST(MergeMove, UnreadableSubfolderStopsTheMergeLosingNothing)
{
    // Root passes every permission check: as root the case runs as an unprivileged user.
    if (tqtest::rerunUnprivilegedIfRoot())
        return;
    const chatter_test::TempDir folder;
    writeTree(folder.file("source"), {{"a", "source a"}, {"closed/inside", "source inside"}});
    writeTree(folder.file("target"), {{"closed/other", "target other"}});
    // Mode 0 takes away listing and entering. The target has a "closed" folder too, so the merge
    // must look inside this one and can't simply rename it into place. The mode is put back
    // straight after the merge, before the checks read the files within.
    ASSERT_EQ(::chmod(folder.file("source/closed").c_str(), 0), 0);
    tqtest::LogCapture log;
    EXPECT_FALSE(dio::merge_move(folder.file("source"), folder.file("target"), kSourceWins));
    ::chmod(folder.file("source/closed").c_str(), 0700);
    EXPECT_NE(log.text().find("Filesystem error in  merge_move_impl"), std::string::npos)
        << log.text();
    EXPECT_EQ(readFile(folder.file("source/closed/inside")), "source inside");
    EXPECT_EQ(readFile(folder.file("target/closed/other")), "target other");
    // Folder entries come in no fixed order, so "a" may be moved before the merge stops at
    // "closed", or not be reached at all. Either place is accepted, as long as the content is
    // whole.
    const bool aMoved = fs::exists(folder.file("target/a"));
    EXPECT_EQ(readFile(folder.file(aMoved ? "target/a" : "source/a")), "source a");
}
