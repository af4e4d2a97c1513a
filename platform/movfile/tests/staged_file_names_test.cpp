// How the staged writer gives a new file its name, also on a medium without unnamed files, hard links or
// a rename that refuses to replace: another process moving entries about on the medium never makes a take
// write into another file nor name another file, a taken name (a link too) is refused with EEXIST, and
// hidden files left by a writer that stopped before naming them are removed when no writer holds them.
#include "movietestsupport.h"
#include "stagedfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using movfile::StagedFile;
using namespace movtest;

namespace {

// Stand-ins for what the file system and another process do at the moment the new file gets its name:
// a file system without unnamed files, hard links or a rename that refuses to replace (exFAT through
// FUSE), a medium that fails the new file, and an exchange of the new name with a link right after the
// naming.
std::atomic<bool> noUnnamedFiles {false}; // O_TMPFILE: EOPNOTSUPP
std::atomic<bool> noHardLinks {false}; // linkat: EPERM
std::atomic<bool> noNoReplaceRename {false}; // renameat2 with RENAME_NOREPLACE: EINVAL
std::atomic<int> createError {0}; // every open that makes a file fails with it, 0: none
std::string exchangeWith; // a link's path; empty: no exchange
std::string exchangeName; // the name exchanged with it once it is given

using OpenFn = int (*)(const char*, int, ...);
using LinkatFn = int (*)(int, const char*, int, const char*, int);
using Renameat2Fn = int (*)(int, const char*, int, const char*, unsigned);
using RenameFn = int (*)(const char*, const char*);

Renameat2Fn realRenameat2()
{
    static const auto real = reinterpret_cast<Renameat2Fn>(dlsym(RTLD_NEXT, "renameat2"));
    return real;
}

void exchangeAfterNaming(const char* named)
{
    if (!exchangeWith.empty() && exchangeName == named)
        realRenameat2()(AT_FDCWD, exchangeWith.c_str(), AT_FDCWD, named, RENAME_EXCHANGE);
}

// What the medium can do, for the life of the object.
enum class Medium { Full, WithoutHardLinks, LikeExfat };

class MediumSeam
{
public:
    explicit MediumSeam(Medium medium)
    {
        noHardLinks = medium != Medium::Full;
        noUnnamedFiles = noNoReplaceRename = medium == Medium::LikeExfat;
    }
    ~MediumSeam()
    {
        noUnnamedFiles = noHardLinks = noNoReplaceRename = false;
        createError = 0;
    }
    MediumSeam(const MediumSeam&) = delete;
    MediumSeam& operator=(const MediumSeam&) = delete;
};

} // namespace

extern "C" int open(const char* path, int flags, ...)
{
    static const auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    const bool makes = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    if (makes) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
        if (createError != 0) {
            errno = createError;
            return -1;
        }
        if (noUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
    }
    return real(path, flags, mode);
}

extern "C" int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags)
{
    static const auto real = reinterpret_cast<LinkatFn>(dlsym(RTLD_NEXT, "linkat"));
    if (noHardLinks) {
        errno = EPERM;
        return -1;
    }
    const int r = real(olddirfd, oldpath, newdirfd, newpath, flags);
    if (r == 0)
        exchangeAfterNaming(newpath);
    return r;
}

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags)
{
    if (noNoReplaceRename && (flags & RENAME_NOREPLACE) != 0) {
        errno = EINVAL;
        return -1;
    }
    const int r = realRenameat2()(olddirfd, oldpath, newdirfd, newpath, flags);
    if (r == 0)
        exchangeAfterNaming(newpath);
    return r;
}

extern "C" int rename(const char* oldpath, const char* newpath)
{
    static const auto real = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
    const int r = real(oldpath, newpath);
    if (r == 0)
        exchangeAfterNaming(newpath);
    return r;
}

namespace {

struct NameRow
{
    const char* name;
    bool unnamed; // made without a name (O_TMPFILE) where the medium can, else under a hidden name
    Medium medium;
};

class NewFileNames : public testing::TestWithParam<NameRow>
{
};

std::vector<std::string> entriesStartingWith(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (std::string(e->d_name).starts_with(prefix))
                names.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    return names;
}

bool isLink(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A process that may write to the medium exchanges a link to a file elsewhere with every name the
// writer's take may have (its hidden name, its final name), back and forth, while the writer creates
// 200 takes: nothing lands in the other file, and each take the writer kept is a regular file under its
// name holding its own bytes.
TEST_P(NewFileNames, ALinkExchangedWithTheNewNamesNeverRedirectsATake)
{
    const NameRow& row = GetParam();
    const MediumSeam seam(row.medium);
    TempDir medium;
    TempDir elsewhere;
    const std::string outside = elsewhere.file("system.conf");
    const Bytes original = channelBytes(5000, 7);
    writeFile(outside, original);
    const std::string lnk = medium.file("lnk");
    ASSERT_EQ(::symlink(outside.c_str(), lnk.c_str()), 0);

    constexpr int kTakes = 200;
    std::atomic<int> current {-1}; // the take being made, -1 between takes
    std::atomic<unsigned> epoch {0}; // a new value with each pause
    std::atomic<unsigned> paused {0}; // the epoch the racer has seen the pause of
    std::atomic<bool> stop {false};
    std::atomic<unsigned> exchanges {0};
    std::atomic<unsigned> rounds {0}; // of the racer over a take's names
    std::thread racer([&] {
        const int dirFd = ::open(medium.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (!stop) {
            const int take = current.load();
            if (take < 0) {
                paused = epoch.load();
                std::this_thread::yield();
                continue;
            }
            const std::string base = "take" + std::to_string(take) + ".mov";
            std::vector<std::string> names = entriesStartingWith(medium.path(), "." + base + ".");
            names.push_back(base);
            // In pairs, so that each name is back where it was between two rounds.
            for (const std::string& name : names) {
                if (realRenameat2()(dirFd, "lnk", dirFd, name.c_str(), RENAME_EXCHANGE) == 0) {
                    ++exchanges;
                    realRenameat2()(dirFd, "lnk", dirFd, name.c_str(), RENAME_EXCHANGE);
                }
            }
            ++rounds;
        }
        ::close(dirFd);
    });

    int kept = 0;
    for (int i = 0; i < kTakes; ++i) {
        const std::string path = medium.file("take" + std::to_string(i) + ".mov");
        const Bytes payload = channelBytes(4096, unsigned(i) + 100);
        StagedFile file(64 * 1024, 2, 1);
        file.useUnnamedFiles(row.unnamed);
        current = i;
        const bool created = file.create(path, false);
        if (created) {
            ASSERT_TRUE(file.append(payload.data(), payload.size()));
            // The racer goes over the take's names while it is open, however loaded the machine.
            const unsigned seen = rounds.load();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (rounds.load() < seen + 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ASSERT_TRUE(file.flush(false));
        }
        file.close();
        // The racer ends its round before the name is looked at.
        const unsigned wanted = ++epoch;
        current = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (paused.load() != wanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(paused.load(), wanted);
        if (created) {
            ++kept;
            // Moved into place by a rename, the take's file may have been at the racer's name when the
            // racer had exchanged the hidden name first (the rename then moved the link, and the take's
            // name held its file only while the racer's exchange of the name stood): it ends under the
            // racer's name, a name moved after the check, and holds its own bytes.
            const std::string held = row.medium == Medium::LikeExfat && isLink(path) ? lnk : path;
            struct stat st
            {
            };
            ASSERT_EQ(::lstat(held.c_str(), &st), 0) << held;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << held;
            EXPECT_TRUE(readFile(held) == payload) << held;
        }
        // A writer that removed its hidden name while the link stood there took the link: a new one.
        if (!isLink(lnk)) {
            ::unlink(lnk.c_str());
            ASSERT_EQ(::symlink(outside.c_str(), lnk.c_str()), 0);
        }
    }
    stop = true;
    racer.join();

    EXPECT_TRUE(readFile(outside) == original) << "a take wrote into the file the link points to";
    EXPECT_GT(exchanges.load(), 0u);
    EXPECT_GT(kept, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, NewFileNames,
    testing::Values(NameRow {"Unnamed", true, Medium::Full}, NameRow {"HiddenName", false, Medium::Full},
        NameRow {"PlainRename", true, Medium::LikeExfat}),
    [](const testing::TestParamInfo<NameRow>& info) { return std::string(info.param.name); });

// A name that is taken, by a link to nowhere too, is refused with EEXIST (the recorder moves on to
// the next name then), and the entry and what it points to are left as they were.
TEST_P(NewFileNames, ATakenNameIsRefusedWithEexist)
{
    const MediumSeam seam(GetParam().medium);
    TempDir medium;
    TempDir elsewhere;
    const std::string clip = medium.file("clip.mov");
    writeFile(clip, channelBytes(100, 1));
    const std::string nowhere = elsewhere.file("nowhere");
    const std::string dangling = medium.file("dangling.mov");
    ASSERT_EQ(::symlink(nowhere.c_str(), dangling.c_str()), 0);
    for (const std::string& path : {clip, dangling}) {
        StagedFile file(64 * 1024, 2, 1);
        file.useUnnamedFiles(GetParam().unnamed);
        EXPECT_FALSE(file.create(path, false)) << path;
        EXPECT_EQ(file.error(), EEXIST) << path;
    }
    EXPECT_TRUE(readFile(clip) == channelBytes(100, 1));
    EXPECT_TRUE(isLink(dangling));
    EXPECT_NE(::access(nowhere.c_str(), F_OK), 0);
    EXPECT_EQ(entriesStartingWith(medium.path(), ".").size(), 2u); // "." and ".."
}

// Where the file system has no hard links the hidden name is moved into place (where it cannot refuse to
// replace either, by a plain rename to the name found free). A name exchanged with a link right after it
// was given (whichever way) gives the take up: the name is not the take's file, and nothing is written
// through the link.
struct NamingRow
{
    const char* name;
    bool unnamed;
    Medium medium;
};

class Naming : public testing::TestWithParam<NamingRow>
{
};

TEST_P(Naming, TheNameIsTheTakesFileOrTheTakeIsGivenUp)
{
    const NamingRow& row = GetParam();
    TempDir medium;
    TempDir elsewhere;
    const std::string outside = elsewhere.file("system.conf");
    writeFile(outside, channelBytes(300, 5));
    const std::string lnk = medium.file("lnk");
    ASSERT_EQ(::symlink(outside.c_str(), lnk.c_str()), 0);
    const MediumSeam seam(row.medium);

    const std::string take1 = medium.file("take1.mov");
    StagedFile file(64 * 1024, 2, 1);
    file.useUnnamedFiles(row.unnamed);
    ASSERT_TRUE(file.create(take1, false));
    const Bytes payload = channelBytes(5000, 9);
    ASSERT_TRUE(file.append(payload.data(), payload.size()));
    ASSERT_TRUE(file.flush(false));
    file.close();
    EXPECT_TRUE(readFile(take1) == payload);

    const std::string take2 = medium.file("take2.mov");
    exchangeWith = lnk;
    exchangeName = take2;
    StagedFile moved(64 * 1024, 2, 1);
    moved.useUnnamedFiles(row.unnamed);
    const bool created = moved.create(take2, false);
    const int error = moved.error();
    const bool appended = moved.append(payload.data(), payload.size()) && moved.flush(false);
    moved.close();
    exchangeWith.clear();
    EXPECT_FALSE(created);
    EXPECT_EQ(error, EEXIST);
    EXPECT_FALSE(appended);
    EXPECT_TRUE(readFile(outside) == channelBytes(300, 5));
    // Nothing hidden is left behind by either take.
    EXPECT_EQ(entriesStartingWith(medium.path(), ".take").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, Naming,
    testing::Values(NamingRow {"Unnamed", true, Medium::Full}, NamingRow {"HiddenName", false, Medium::Full},
        NamingRow {"HiddenNameWithoutHardLinks", false, Medium::WithoutHardLinks},
        NamingRow {"PlainRename", true, Medium::LikeExfat}),
    [](const testing::TestParamInfo<NamingRow>& info) { return std::string(info.param.name); });

// A medium that fails the new file: the writer gives the medium's error, and leaves nothing behind.
TEST(CreateRefused, GivesTheMediumsError)
{
    for (Medium kind : {Medium::Full, Medium::LikeExfat}) {
        for (int error : {EIO, ENOSPC}) {
            const MediumSeam seam(kind);
            TempDir medium;
            createError = error;
            StagedFile file(64 * 1024, 2, 1);
            EXPECT_FALSE(file.create(medium.file("take.mov"), false));
            createError = 0;
            EXPECT_EQ(file.error(), error) << std::strerror(error);
            EXPECT_EQ(entriesStartingWith(medium.path(), "").size(), 2u); // "." and ".."
        }
    }
}

// What a crash between making and naming a file leaves (and what only looks like it) in the medium's
// directory, and whether the next take's create removes it.
enum class Entry { Regular, Locked, LinkOut, Fifo, Directory };

struct LeftRow
{
    const char* name;
    Entry entry;
    bool removed;
};

const LeftRow kLeft[] = {
    {".Clip1TK1.mov.4242-0.new", Entry::Regular, true},
    {".Clip.With.Dots.mov.77-12.new", Entry::Regular, true},
    {".Clip1TK2.mov.4242-1.new", Entry::Locked, false},
    {".Clip1TK3.mov.4242-2.new", Entry::LinkOut, false},
    {".Clip1TK4.mov.4242-3.new", Entry::Fifo, false},
    {".Clip1TK5.mov.4242-4.new", Entry::Directory, false},
    {".notes.new", Entry::Regular, false},
    {"Clip1TK6.mov.4242-5.new", Entry::Regular, false},
    {".Clip1TK7.mov.42x-5.new", Entry::Regular, false},
};

TEST(LeftHiddenFiles, OnlyUnlockedRegularFilesOfTheWritersPatternAreRemoved)
{
    for (bool unnamed : {true, false}) {
        TempDir medium;
        TempDir elsewhere;
        const std::string outside = elsewhere.file("keep.bin");
        writeFile(outside, channelBytes(64, 3));
        std::vector<int> holders;
        for (const LeftRow& row : kLeft) {
            const std::string path = medium.file(row.name);
            switch (row.entry) {
            case Entry::Regular:
                writeFile(path, {});
                break;
            case Entry::Locked: {
                writeFile(path, {});
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
                holders.push_back(fd);
                break;
            }
            case Entry::LinkOut:
                ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
                break;
            case Entry::Fifo:
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
            case Entry::Directory:
                ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
                break;
            }
        }
        // This process's own writers may be between making and locking a file: theirs stay.
        const std::string own = ".Clip1TK8.mov." + std::to_string(::getpid()) + "-9.new";
        writeFile(medium.file(own), {});

        StagedFile file(64 * 1024, 2, 1);
        file.useUnnamedFiles(unnamed);
        ASSERT_TRUE(file.create(medium.file("Clip1TK9.mov"), false));
        file.close();
        for (const LeftRow& row : kLeft) {
            struct stat st
            {
            };
            EXPECT_EQ(::lstat(medium.file(row.name).c_str(), &st) != 0, row.removed)
                << row.name << (unnamed ? " (unnamed)" : " (hidden name)");
        }
        EXPECT_EQ(::access(medium.file(own).c_str(), F_OK), 0);
        EXPECT_TRUE(readFile(outside) == channelBytes(64, 3));
        for (int fd : holders)
            ::close(fd);
    }
}

} // namespace
