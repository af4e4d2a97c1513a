// MediaDirectory: what a deletion takes and what it refuses, and what a format leaves.
#include "mediad/mediadirectory.h"

#include "fakemovie.h"
#include "tmpfsmount.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mediad::MediaDirectory;
using Outcome = MediaDirectory::Outcome;

namespace {

using mediadtest::writeMovie;

// The temporary stream closes at the end of the statement, so the file is complete when the call
// returns. An empty text still creates the file, which BoundInside needs for a mount point.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// A media directory with two clips and a folder beside it holding a file the deletions must not reach.
class MediaDirectoryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // On a file system of its own, as a medium is.
        char pattern[] = "/dev/shm/mediad-test-XXXXXX";
        // mkdtemp writes the chosen name over the X's, hence the writable array. A fatal failure
        // here keeps the test body from running, so no test works on an empty base.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        media = base / "media";
        fs::create_directory(media);
        fs::create_directory(base / "outside");
        writeMovie(base / "outside" / "keep.mov");
        writeMovie(media / "Clip0001.mov");
        writeMovie(media / "Clip0002.MOV");
    }
    // remove_all removes a symbolic link itself and not its target, so the links that tests leave
    // behind need no special care.
    void TearDown() override { fs::remove_all(base); }

    // The logger captures the fixture, so the returned object must not outlive the test.
    // Everything it logs ends up in `logged`, in order.
    MediaDirectory directory()
    {
        return MediaDirectory(media, [this](const std::string& l) { logged.push_back(l); });
    }
    // Lists one level only, with folders and links as plain names. The sort is needed because
    // directory_iterator gives no fixed order and the tests compare whole lists.
    std::vector<std::string> files(const fs::path& dir) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path base, media;
    std::vector<std::string> logged;
};

// One deletion: `arrange` prepares the directory, `clip` is passed to deleteClip, and the other
// fields say what must come of it.
struct DeleteRow
{
    const char* name;
    std::function<void(const fs::path& media)> arrange;
    std::string clip;
    Outcome outcome;
    const char* logged; // part of the one line logged, "" for none
};

// googletest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the bytes of the struct.
void PrintTo(const DeleteRow& row, std::ostream* os)
{
    *os << row.name;
}

// WithParamInterface and not TestWithParam, since the fixture already derives from testing::Test
// and a second such base would be ambiguous.
class DeleteClip : public MediaDirectoryTest, public testing::WithParamInterface<DeleteRow>
{
};

TEST_P(DeleteClip, DeletesOnlyAMovieFileOfTheDirectory)
{
    const DeleteRow& row = GetParam();
    row.arrange(media);
    // Taken after `arrange`, so the files a row adds count among those that must still be there
    // afterwards.
    const std::vector<std::string> before = files(media);
    MediaDirectory dir = directory();
    EXPECT_EQ(dir.deleteClip(row.clip), row.outcome);
    std::vector<std::string> expected = before;
    // Only a successful deletion changes the expected list, and by exactly one name: for
    // "Clip0001.mov" it goes from two names to "Clip0002.MOV" alone. Comparing the full list also
    // catches a deletion that took a neighbour.
    if (row.outcome == Outcome::Deleted)
        std::erase(expected, row.clip);
    EXPECT_EQ(files(media), expected);
    EXPECT_TRUE(fs::exists(base / "outside" / "keep.mov"));
    if (*row.logged) {
        // Fatal, because the next line reads logged[0].
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(row.logged), std::string::npos) << logged[0];
    } else {
        // The message after << is evaluated only when the check fails, and then there is a first
        // line to show.
        EXPECT_TRUE(logged.empty()) << logged[0];
    }
}

const auto nothing = [](const fs::path&) {};

// Each refused row is built to fail for one reason. The hidden file and "a/b.mov" are real movies,
// so only their names count against them, while the folder and the pipe carry a ".mov" name, so
// only their type does. In the ControlCharacter row the newline must appear in the log as the four
// characters \x0A, which keeps a clip's name from breaking the line in two.
INSTANTIATE_TEST_SUITE_P(MediaDirectory, DeleteClip,
    testing::Values(DeleteRow {"Clip", nothing, "Clip0001.mov", Outcome::Deleted, ""},
        DeleteRow {"UpperCaseExtension", nothing, "Clip0002.MOV", Outcome::Deleted, ""},
        DeleteRow {"Missing", nothing, "Clip0003.mov", Outcome::Missing, "does not exist"},
        DeleteRow {"PathSeparator", nothing, "../outside/keep.mov", Outcome::Refused, "not a file name"},
        DeleteRow {"SubfolderPath",
            [](const fs::path& m) {
                // The file really exists, so the expected outcome is Refused for the separator and
                // cannot be confused with Missing.
                fs::create_directory(m / "a");
                writeMovie(m / "a" / "b.mov");
            },
            "a/b.mov", Outcome::Refused, "not a file name"},
        DeleteRow {"DotDot", nothing, "..", Outcome::Refused, "not a file name"},
        DeleteRow {"Dot", nothing, ".", Outcome::Refused, "not a file name"},
        DeleteRow {"Hidden", [](const fs::path& m) { writeMovie(m / ".hidden.mov"); }, ".hidden.mov",
            Outcome::Refused, "not a file name"},
        DeleteRow {
            "ControlCharacter", nothing, "Clip\n0001.mov", Outcome::Refused, "\"Clip\\x0A0001.mov\" in "},
        DeleteRow {"LinkOut",
            [](const fs::path& m) { fs::create_symlink(m / ".." / "outside" / "keep.mov", m / "link.mov"); },
            "link.mov", Outcome::Refused, "a link"},
        DeleteRow {"LinkToAFolderOut",
            [](const fs::path& m) { fs::create_directory_symlink(m / ".." / "outside", m / "out.mov"); },
            "out.mov", Outcome::Refused, "a link"},
        DeleteRow {"LinkInside",
            [](const fs::path& m) { fs::create_symlink("Clip0001.mov", m / "alias.mov"); }, "alias.mov",
            Outcome::Refused, "a link"},
        DeleteRow {"NotAMovieName", [](const fs::path& m) { writeText(m / "notes.txt", "notes"); },
            "notes.txt", Outcome::Refused, "not a movie file"},
        DeleteRow {"PlaylistFile", [](const fs::path& m) { writeText(m / "list.playlist", "{}"); },
            "list.playlist", Outcome::Refused, "not a movie file"},
        DeleteRow {"NotAMovieInside",
            [](const fs::path& m) { writeText(m / "fake.mov", "plain text, no atoms"); }, "fake.mov",
            Outcome::Refused, "not a movie file"},
        DeleteRow {"Folder", [](const fs::path& m) { fs::create_directory(m / "folder.mov"); }, "folder.mov",
            Outcome::Refused, "not a regular file"},
        DeleteRow {"Fifo", [](const fs::path& m) { ::mkfifo((m / "pipe.mov").c_str(), 0600); }, "pipe.mov",
            Outcome::Refused, "not a regular file"},
        DeleteRow {"Empty", nothing, "", Outcome::Refused, "not a file name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaDirectoryTest, DeleteAllTakesEveryMovieAndLeavesTheRest)
{
    writeText(media / "list.playlist", "{}");
    writeText(media / "fake.mov", "no movie");
    fs::create_symlink(base / "outside" / "keep.mov", media / "link.mov");
    fs::create_directory(media / "folder");
    writeMovie(media / "folder" / "inner.mov");
    MediaDirectory dir = directory();
    // The two clips of SetUp, one with an upper-case extension. Neither the link nor the movie in
    // the subfolder adds to the count.
    EXPECT_EQ(dir.deleteAllClips(), 2);
    EXPECT_EQ(files(media), (std::vector<std::string> {"fake.mov", "folder", "link.mov", "list.playlist"}));
    EXPECT_TRUE(fs::exists(base / "outside" / "keep.mov"));
    EXPECT_EQ(logged.size(), 2u) << testing::PrintToString(logged); // the two refused .mov names
}

TEST_F(MediaDirectoryTest, EmptyRemovesEverythingInsideAndNothingALinkLeadsTo)
{
    writeText(media / "list.playlist", "{}");
    fs::create_directories(media / "a" / "b");
    writeMovie(media / "a" / "b" / "deep.mov");
    // One link to a folder deep in the tree and, below, one to a file at the top: following either
    // would cost "keep.mov".
    fs::create_directory_symlink(base / "outside", media / "a" / "out");
    fs::create_symlink(base / "outside" / "keep.mov", media / "keep.mov");
    MediaDirectory dir = directory();
    EXPECT_TRUE(dir.empty());
    EXPECT_TRUE(files(media).empty());
    // The directory itself has to survive, only its contents go.
    EXPECT_TRUE(fs::is_directory(media));
    EXPECT_EQ(files(base / "outside"), std::vector<std::string> {"keep.mov"});
    EXPECT_TRUE(logged.empty()) << logged[0];
}

TEST_F(MediaDirectoryTest, NoFormatOnTheSystemsFileSystem)
{
    MediaDirectory dir = directory();
    // `media` is a plain folder on the same file system as `base`. With `base` given as the
    // system's side, the two cannot be told apart as separate media, so the format must be refused
    // with both clips left.
    EXPECT_FALSE(dir.empty(base));
    EXPECT_EQ(files(media).size(), 2u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Refused to format " + media.string() + ": not a medium"), std::string::npos)
        << logged[0];
}

// A bind mount made for the test, undone at the end of its scope (also when the test fails).
class BindMount
{
public:
    // A failed mount does not throw but is kept in `_mounted`, so a test has to check mounted()
    // before relying on it.
    BindMount(const fs::path& from, const fs::path& at)
        : _at(at)
        , _mounted(::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0)
    {
    }
    ~BindMount()
    {
        // Unmounts only what was mounted here. MNT_DETACH takes the mount out of the tree at once,
        // even if something still has it open.
        if (_mounted)
            ::umount2(_at.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same place a second time.
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return _mounted; }

private:
    fs::path _at;
    bool _mounted;
};

struct BoundRow
{
    const char* name;
    const char* at; // below the medium, where a folder (or, with a ".mov" name, a file) of `outside` is bound
    std::vector<std::string> left; // in the medium after the format
    const char* logged; // part of a line logged
};

void PrintTo(const BoundRow& row, std::ostream* os)
{
    *os << row.name;
}

// Not based on MediaDirectoryTest, as each row works on a tmpfs mount of its own.
class BoundInside : public testing::TestWithParam<BoundRow>
{
};

// A folder or file of the medium's own file system bound inside the medium is a mount like any other: a
// format leaves it and all it holds, and empties the rest.
TEST_P(BoundInside, IsLeftByAFormat)
{
    const BoundRow& row = GetParam();
    mediadtest::TmpfsMount card;
    ASSERT_TRUE(card.mounted());
    // Both folders lie on one file system, so the device number is the same on either side of the
    // bind mount and cannot give it away.
    const fs::path media = card.path() / "media", outside = card.path() / "outside";
    fs::create_directories(outside / "folder");
    writeMovie(outside / "keep.mov");
    writeText(outside / "folder" / "notes.txt", "notes");
    fs::create_directory(media);
    writeMovie(media / "Clip0001.mov");
    // An ordinary nested folder that no row lists in `left`, which shows that the format still
    // empties what is not mounted.
    fs::create_directories(media / "plain" / "deeper");
    writeText(media / "plain" / "deeper" / "notes.txt", "notes");
    const fs::path at = media / row.at;
    const bool file = at.extension() == ".mov";
    fs::create_directories(at.parent_path());
    // The mount point must exist and be of the same kind as its source: a file for a file, a
    // folder for a folder.
    if (file)
        writeText(at, "");
    else
        fs::create_directory(at);
    // Declared after `card`, so it is destroyed first and the bind mount is gone before the file
    // system below it is released.
    BindMount bound(file ? outside / "keep.mov" : outside, at);
    ASSERT_TRUE(bound.mounted()) << std::strerror(errno);

    std::vector<std::string> logged;
    MediaDirectory dir(media, [&](const std::string& l) { logged.push_back(l); });
    EXPECT_FALSE(dir.empty());
    std::vector<std::string> left; // but the folders on the way to the mount
    for (auto it = fs::recursive_directory_iterator(media); it != fs::recursive_directory_iterator(); ++it) {
        // The mount counts as one entry. Descending would add the contents of `outside` to the
        // list.
        if (it->path() == at)
            it.disable_recursion_pending();
        // Leaves out the ancestors of the mount, which cannot be removed while it is there. For
        // "a/b/sub" that drops "a" and "a/b" and keeps "a/b/sub". The added slash makes the match
        // end at a whole path component.
        if (!at.string().starts_with(it->path().string() + "/"))
            left.push_back(it->path().lexically_relative(media));
    }
    EXPECT_EQ(left, row.left);
    std::error_code ec;
    EXPECT_GT(fs::file_size(outside / "keep.mov", ec), 0u) << ec.message();
    EXPECT_TRUE(fs::exists(outside / "folder" / "notes.txt"));
    // One matching line is enough, as the row does not fix how many others are logged.
    EXPECT_NE(std::find_if(logged.begin(), logged.end(),
                  [&](const std::string& l) { return l.find(row.logged) != std::string::npos; }),
        logged.end())
        << testing::PrintToString(logged);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(MediaDirectory, BoundInside, testing::Values(
    BoundRow{"FolderAtTheTop", "sub",          {"sub"},          "sub: another file system is mounted there"},
    BoundRow{"FolderDeeper",   "a/b/sub",      {"a/b/sub"},      "a/b/sub: another file system is mounted there"},
    BoundRow{"FileOverAFile",  "a/bound.mov",  {"a/bound.mov"},  "a/bound.mov failed: Device or resource busy"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(MediaDirectoryTest, NoDirectoryDeletesNothing)
{
    // An empty path, a path to a regular file and a path that does not exist.
    for (const std::string& path :
        {std::string(), (media / "Clip0001.mov").string(), (base / "none").string()}) {
        // Cleared for each path, so that every one has to log something itself.
        logged.clear();
        MediaDirectory dir(path, [this](const std::string& l) { logged.push_back(l); });
        EXPECT_EQ(dir.deleteClip("Clip0001.mov"), Outcome::Failed) << path;
        EXPECT_EQ(dir.deleteAllClips(), 0);
        EXPECT_FALSE(dir.empty());
        EXPECT_FALSE(logged.empty());
    }
    // Both clips remain, even the one whose own path was given as the directory.
    EXPECT_EQ(files(media).size(), 2u);
}

} // namespace
