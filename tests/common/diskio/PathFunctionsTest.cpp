// join, is_sub_path and relative_path against Python's posixpath; folder removal,
// file creation, unique names, modification-time comparison and the hidden state.
#include "common/diskio/DiskIO.h"

#include "ChatterTestSupport.h"
#include "DiskIOTestSupport.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/exception.hpp>

#include <unistd.h>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

namespace DiskIO = Common::DiskIO;
using diskio_test::python;
using diskio_test::readFile;
using diskio_test::writeFile;

namespace {

// Python evaluates `expression` once per pair of arguments (a, b) and prints one line
// per pair.
std::vector<std::string> pythonPairs(const std::string& expression,
                                     const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // The pairs are passed as one flat list: (a, b), (a/, b) becomes a, b, a/, b. The script puts
    // them together again by taking the even and the odd positions.
    std::vector<std::string> arguments;
    for (const auto& pair : pairs) {
        arguments.push_back(pair.first);
        arguments.push_back(pair.second);
    }
    const std::string script =
        "import sys, posixpath\nargs = sys.argv[1:]\n"
        "for a, b in zip(args[0::2], args[1::2]):\n    print(" +
        expression + ")\n";
    // Each result has to fit on one line, because line breaks are what separates the results.
    std::istringstream lines(python(script, arguments));
    std::vector<std::string> results;
    for (std::string line; std::getline(lines, line);)
        results.push_back(line);
    // A wrong number of lines is reported but does not stop the test. The resize fills up with
    // empty strings, so that callers can index the result by row even when Python printed too
    // little.
    EXPECT_EQ(results.size(), pairs.size());
    results.resize(pairs.size());
    return results;
}

}  // namespace

TEST(Join, AgreesWithPosixpath)
{
    // Some rows show that join only concatenates: "a" with ".." stays "a/..", and "/a/b" with
    // "./c" stays "/a/b/./c". "a/" with "b" must not double the slash, and "c/d/" keeps its final
    // one.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a", "b"},   {"a/", "b"},     {"/a", "b/c"}, {"", "b"},
        {"/", "etc"}, {"a/b", "c/d/"}, {"a", ".."},   {"/a/b", "./c"},
    };
    const std::vector<std::string> expected = pythonPairs("posixpath.join(a, b)", rows);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(DiskIO::join(rows[i].first, rows[i].second), expected[i])
            << rows[i].first << " + " << rows[i].second;
}

TEST(Join, EmptySecondAndAbsoluteSecondFollowThePathLibrary)
{
    // posixpath would give "a/" and "/b": the path library keeps the first path as it is
    // and appends an absolute second one below it.
    EXPECT_EQ(DiskIO::join("a", ""), "a");
    EXPECT_EQ(DiskIO::join("/a", "/b"), "/a/b");
    // The overload for a list gives an empty string for an empty list.
    EXPECT_EQ(DiskIO::join(std::vector<std::string>{}), "");
    // Empty parts are skipped, at the front as well as in the middle, and leave neither a leading
    // nor a double slash.
    EXPECT_EQ(DiskIO::join(std::vector<std::string>{"", "x", "", "y", "z.txt"}), "x/y/z.txt");
    EXPECT_EQ(DiskIO::join(std::vector<std::string>{"/root", "a", "b"}), "/root/a/b");
}

TEST(IsSubPath, NormalFormsAsPosixpathSeesThem)
{
    // The rows include cases that a comparison of plain text gets wrong: "/ab" starts with "/a"
    // but is not below it, and "/a/../etc" is really "/etc". A path counts as lying within itself,
    // as in the pair "/a", "/a".
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/a", "/a/b"},      {"/a", "/a"},        {"/a", "/ab"},
        {"/a/b", "/a"},      {"/a", "/a/../etc"}, {"/a", "/a/b/../../etc/passwd"},
        {"/a", "/a/b/../c"}, {"/a/b/..", "/a/x"}, {"/a/./b", "/a/b/c"},
        {"/a/", "/a/b"},     {"/a", "/a/./b/"},   {"a", "a/b"},
        {"a/../b", "b/c"},   {"a", "b"},          {"/", "/x"},
    };
    // commonpath compares whole components, so "/a" and "/ab" share only "/". It raises an error
    // when absolute and relative paths are mixed, so every row keeps to one kind.
    const std::vector<std::string> expected = pythonPairs(
        "posixpath.commonpath([posixpath.normpath(a), posixpath.normpath(b)]) == posixpath.normpath(a)",
        rows);
    // The result is turned into the words Python prints for its booleans.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(DiskIO::is_sub_path(rows[i].first, rows[i].second) ? "True" : "False",
                  expected[i])
            << rows[i].first << " contains " << rows[i].second;
}

TEST(RelativePath, AgreesWithPosixpathRelpath)
{
    // Each row is the base, then the target: "/a/b" and "/a/b/c/d" give "c/d", while "/a/b/c" and
    // "/a/d" give "../../d". Rows such as "/a/b" with "c", or ".." with ".", depend on the current
    // folder, so Python and the test must run in the same one.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/a/b", "/a/b/c/d"}, {"/a/b/c", "/a/d"}, {"/a", "/a"},       {"/a/./b", "/a/b/x"},
        {"/a/b/..", "/a/x"},  {"/", "/x/y"},      {"/x/y", "/"},      {"rel/a", "rel/b"},
        {"/a/b", "c"},        {"..", "."},        {"/a/b/", "/a/c/"},
    };
    // relpath(target, start): the second argument is the base.
    const std::vector<std::string> expected = pythonPairs("posixpath.relpath(b, a)", rows);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(DiskIO::relative_path(rows[i].first, rows[i].second).string(), expected[i])
            << rows[i].first << " -> " << rows[i].second;
}

TEST(RemoveDirectory, Codes)
{
    const chatter_test::TempDir folder;
    writeFile(folder.file("file"), "x");
    std::filesystem::create_directories(folder.file("empty"));
    std::filesystem::create_directories(folder.file("full/sub"));
    writeFile(folder.file("full/sub/f"), "x");

    // Code 1 stands for a path that is not a folder, whether it is a file or missing altogether.
    // The file must survive, which the last check confirms.
    EXPECT_EQ(DiskIO::remove_directory(folder.file("file"), true), 1);
    EXPECT_EQ(DiskIO::remove_directory(folder.file("missing"), true), 1);
    // Without the second argument set, a folder with content gives 3 and stays whole. This has to
    // come before the recursive removal of the same folder below.
    EXPECT_EQ(DiskIO::remove_directory(folder.file("full"), false), 3);
    EXPECT_EQ(readFile(folder.file("full/sub/f")), "x");
    EXPECT_EQ(DiskIO::remove_directory(folder.file("empty"), false), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.file("empty")));
    EXPECT_EQ(DiskIO::remove_directory(folder.file("full"), true), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.file("full")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("file")));
}

TEST(CreateFile, MakesOnlyNewFilesAndNeverTruncates)
{
    const chatter_test::TempDir folder;
    EXPECT_TRUE(DiskIO::create_file(folder.file("new")));
    EXPECT_EQ(std::filesystem::file_size(folder.file("new")), 0u);

    writeFile(folder.file("kept"), "content");
    // An existing file is reported as false, not as an error, and a folder under that name is
    // treated the same way below.
    EXPECT_FALSE(DiskIO::create_file(folder.file("kept")));
    EXPECT_EQ(readFile(folder.file("kept")), "content");
    EXPECT_FALSE(DiskIO::create_file(folder.path()));

    // A dangling link is not followed to make its target.
    ASSERT_EQ(::symlink("target", folder.file("dangling").c_str()), 0);
    // A check that follows links would find nothing here and go on to create "target" through the
    // link.
    EXPECT_FALSE(DiskIO::create_file(folder.file("dangling")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("target")));

    // Written out by hand because the text and the code of the exception are checked too, which
    // EXPECT_THROW does not offer.
    try {
        DiskIO::create_file(folder.file("no-folder/file"));
        ADD_FAILURE() << "no error for a missing folder";
    } catch (const boost::filesystem::filesystem_error& e) {
        // rfind with position 0 can match only at the start, so this tests for a prefix; what
        // follows it in the text is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Unable to create file.", 0), 0u) << e.what();
        // The code is this fixed value, not the ENOENT that a missing folder would give.
        EXPECT_EQ(e.code().value(), 5);
    }
}

TEST(CreateFile, RemoveReportsWhetherSomethingWent)
{
    const chatter_test::TempDir folder;
    writeFile(folder.file("file"), "x");
    EXPECT_TRUE(DiskIO::remove(folder.file("file")));
    // The second removal finds nothing and returns false without throwing. It also goes through
    // the overload that takes a path object.
    EXPECT_FALSE(DiskIO::remove(boost::filesystem::path(folder.file("file"))));
    // With 1 the missing parents are made as well; asking again for an existing folder returns
    // false. With 0 the missing parent "x" is an error.
    EXPECT_TRUE(DiskIO::create_directory(folder.file("a/b/c"), 1));
    EXPECT_FALSE(DiskIO::create_directory(folder.file("a/b/c"), 1));
    EXPECT_THROW(DiskIO::create_directory(folder.file("x/y"), 0),
                 boost::filesystem::filesystem_error);
}

TEST(UniqueName, PatternAndThousandDistinct)
{
    // regex_match requires the whole name to fit, so extra characters before or after the four
    // groups fail too.
    const std::regex pattern("[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}");
    std::set<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = DiskIO::unique_name();
        EXPECT_TRUE(std::regex_match(name, pattern)) << name;
        names.insert(name);
    }
    // The set drops repeated names, so a size of 1000 means that no name came twice.
    EXPECT_EQ(names.size(), 1000u);
}

TEST(CompareMtime, OrderEqualityAndTheOneHourShift)
{
    using namespace boost::posix_time;
    const ptime t = from_time_t(1600000000);
    const time_duration us = microseconds(1);
    const time_duration hour = hours(1);
    struct Case {
        ptime a, b;
        int result;
    };
    // The result is 1 for equal, 0 when the first time is earlier and 2 when it is later. A
    // difference of exactly one hour counts as equal in both directions, but it is no tolerance
    // band: one microsecond more or less, or two hours, makes the times differ again. The infinite
    // values must sort to the ends without upsetting the one-hour rule.
    const Case cases[] = {
        {t, t, 1},
        {t, t + us, 0},
        {t + us, t, 2},
        {t, t + hour, 1},
        {t + hour, t, 1},
        {t, t + hour + us, 0},
        {t + hour + us, t, 2},
        {t, t + hour - us, 0},
        {t - hour - us, t, 0},
        {t, t + hours(2), 0},
        {ptime(pos_infin), t, 2},
        {t, ptime(pos_infin), 0},
        {ptime(neg_infin), t, 0},
        {ptime(pos_infin), ptime(pos_infin), 1},
        {ptime(neg_infin), ptime(pos_infin), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiskIO::compare_mtime(c.a, c.b), c.result) << c.a << " vs " << c.b;

    // The same rule in whole seconds: 3600 apart is equal, 3601 is not.
    EXPECT_EQ(DiskIO::compare_time_t(0, 3600), 1);
    EXPECT_EQ(DiskIO::compare_time_t(0, 3601), 0);
    EXPECT_EQ(DiskIO::compare_time_t(5, 4), 2);
    EXPECT_EQ(DiskIO::compare_time_t(7, 7), 1);
}

TEST(HiddenState, DotNamesAreHiddenAndNothingIsRenamed)
{
    const chatter_test::TempDir folder;
    writeFile(folder.file(".dotted"), "x");
    writeFile(folder.file("plain"), "x");
    // Widens byte by byte, which is correct only for ASCII paths; the temporary folder's path has
    // to be ASCII too.
    const auto wide = [](const std::string& path) {
        return std::u16string(path.begin(), path.end());
    };
    // Both functions report whether the file is now in the wanted state. A leading dot already
    // makes it hidden, so set_hidden succeeds; clear_hidden would need a rename and returns false.
    EXPECT_TRUE(DiskIO::set_hidden(wide(folder.file(".dotted"))));
    EXPECT_FALSE(DiskIO::clear_hidden(wide(folder.file(".dotted"))));
    EXPECT_FALSE(DiskIO::set_hidden(wide(folder.file("plain"))));
    EXPECT_TRUE(DiskIO::clear_hidden(wide(folder.file("plain"))));
    // A missing file gives false from both functions, even where its name alone would have given
    // true.
    EXPECT_FALSE(DiskIO::set_hidden(wide(folder.file(".missing"))));
    EXPECT_FALSE(DiskIO::clear_hidden(wide(folder.file("missing"))));
    EXPECT_TRUE(std::filesystem::exists(folder.file(".dotted")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("plain")));
}
