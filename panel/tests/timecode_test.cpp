// The shared timecode record: names, size, two processes under the lock, a holder killed inside the
// lock, the day wrap of every rate; and the file-exists test.
#include "lookfixtures.h"
#include "timecode.h"
#include "timecode_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace looktest;

namespace {

using looktest::PrintTo;

TEST(ShmNames, FollowTheRecordersPrefixRule)
{
    // A prefix inherited from the environment would change the two names expected next.
    unsetenv("MOX_SHM_PREFIX");
    EXPECT_EQ(panelShmName("mox_inputTimecode"), "mox_inputTimecode");
    EXPECT_EQ(panelShmName("/mox_currentTimecode"), "/mox_currentTimecode");
    ShmPrefix shm;
    // The prefix goes between the leading slash and the name. Names given with and without a slash
    // both end up with exactly one, whereas without a prefix they are passed through as they are.
    EXPECT_EQ(panelShmName("mox_inputTimecode"), "/" + shm.prefix() + "mox_inputTimecode");
    EXPECT_EQ(panelShmName("/mox_currentTimecode"), "/" + shm.prefix() + "mox_currentTimecode");
    // One name makes two shared memory objects, told apart by their endings: the record and the
    // mutex that guards it.
    Timecode record("transport_timecode");
    EXPECT_EQ(record.segmentName(), "/" + shm.prefix() + "transport_timecode_shm");
    EXPECT_EQ(record.mutexName(), "/" + shm.prefix() + "transport_timecode_mutex");
}

// The record of a value in a format, with words 4 and 5 as given.
TimecodeRecord recordOf(const CRP188& value, TimecodeFormat format, uint32_t spare = 0)
{
    RP188_STRUCT words;
    value.GetRP188Reg(words);
    TimecodeRecord r;
    // The order of the shared words: DBB, Low, High, then the format. DayWrap builds its value
    // from the stored words in this same order, so the two must change together.
    r.words[0] = words.DBB;
    r.words[1] = words.Low;
    r.words[2] = words.High;
    r.words[3] = format;
    r.words[4] = r.words[5] = spare;
    return r;
}

class SharedRecord : public testing::Test
{
protected:
    // Works for names that begin with a slash, as segmentName(), mutexName() and shm.name() return
    // them.
    std::string devShm(const std::string& name) const { return "/dev/shm" + name; }

    ShmPrefix shm;
};

TEST_F(SharedRecord, CreatedAt24BytesAndMode0660WhateverTheMask)
{
    // A mask of 0 takes nothing away from the mode asked for at creation, so one that is too wide,
    // such as 0666, would show. The mask belongs to the whole process and is put back straight
    // after.
    const mode_t mask = umask(0);
    Timecode record("tc");
    umask(mask);
    for (const std::string& name : {record.segmentName(), record.mutexName()}) {
        struct stat st;
        ASSERT_EQ(stat(devShm(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
    }
    TimecodeRecord r;
    record.read(r);
    // The words were never written, so a new record has to read as zeros.
    for (uint32_t w : r.words)
        EXPECT_EQ(w, 0u);
}

TEST_F(SharedRecord, WrongSizesAreMendedAndNeverReadPastTheEnd)
{
    const std::string name = shm.name("tc_shm");
    // Creates the segment ahead of the Timecode object, which then meets one that is 4096 bytes
    // long instead of 24.
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    ASSERT_EQ(pwrite(fd, "\x01\x02\x03\x04", 4, 0), 4);
    Timecode record("tc"); // shrinks it, keeping the first 24 bytes
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 24);
    TimecodeRecord r;
    record.read(r);
    EXPECT_EQ(std::memcmp(r.words, "\x01\x02\x03\x04", 4), 0);

    ASSERT_EQ(ftruncate(fd, 4), 0); // another program shrinks it
    // Capturing starts after the constructor has mended the first wrong size, so "resized" must
    // come from this read. The object was already open when its segment shrank to 4 bytes.
    testing::internal::CaptureStderr();
    record.read(r);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("resized"), std::string::npos);
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 24);
    close(fd);
}

TEST_F(SharedRecord, TwoProcessesShareOneRecord)
{
    // The temporary object is gone at the end of this line, but the record stays in shared memory
    // for the child to open.
    Timecode("tc").write(recordOf(CRP188(1, 2, 3, 4, 2), 2)); // 04:03:02:01 at 25 fps
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CTimecodeAccess access("tc");
        for (int i = 0; i < 30; ++i)
            access.incrementTimecode();
        // _exit() ends the child without running destructors or exit handlers, so it cannot clean
        // up the fixture the parent still uses or go on with the remaining tests.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CTimecodeAccess reader("tc");
    std::string text;
    EXPECT_TRUE(reader.value().GetRP188Str(text));
    // At 25 frames a second, frame 1 plus 30 steps is 31, which is one second and 6 frames:
    // 04:03:02:01 becomes 04:03:03:06.
    EXPECT_EQ(text, "04:03:03:06");
    EXPECT_EQ(reader.format(), 2u);
}

TEST_F(SharedRecord, AHolderKilledInsideTheLockDoesNotBlockTheNext)
{
    // The child reports through this pipe once it has the lock. Without it the parent could probe
    // before the lock was taken.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Timecode record("tc");
        Timecode::Lock lock(record);
        (void)!write(ready[1], "y", 1);
        // pause() returns after a handled signal, so the loop keeps the child inside the lock
        // until it is killed.
        for (;;)
            pause();
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    // The lock is really held: another holder cannot take it now.
    int probe = shm_open(shm.name("tc_mutex").c_str(), O_RDWR, 0);
    ASSERT_GE(probe, 0);
    // LOCK_NB makes the call fail at once instead of waiting. The probe has its own open file,
    // since flock() locks belong to the open file and not to the name.
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(probe);

    // SIGKILL cannot be caught, so the child's Lock never gets to its destructor. Waiting for the
    // child makes sure it is gone before the parent goes for the lock.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    Timecode record("tc");
    TimecodeRecord r;
    record.read(r); // returns: the kernel released the dead holder's lock
    r.words[4] = 7;
    record.write(r);
    close(ready[0]);
    close(ready[1]);
}

struct WrapRow
{
    const char* name;
    TimecodeFormat format;
    bool lastFrameOfDay; // else start at (h, m, s, f)
    // SetRP188() takes these in the opposite order, frames first. They are not used when
    // lastFrameOfDay is set.
    unsigned h, m, s, f;
    const char* expected;
};

class DayWrap : public SharedRecord, public testing::WithParamInterface<WrapRow>
{
};

TEST_P(DayWrap, IncrementStoresTheNextFrameAndZeroesWordsFourAndFive)
{
    const WrapRow& row = GetParam();
    CRP188 start;
    // Frames are counted from 0, so the last one of a day is the count less one: at 25 frames a
    // second that is 2160000 - 1, or 23:59:59:24.
    if (row.lastFrameOfDay)
        start.SetRP188(start.MaxFramesPerDay(row.format) - 1, row.format);
    else
        start.SetRP188(row.f, row.s, row.m, row.h, row.format);
    Timecode record("tc");
    // Words 4 and 5 start with a nonzero pattern. Zeros afterwards therefore prove that the
    // increment wrote them.
    TimecodeRecord r = recordOf(start, row.format, 0xDEADBEEF);
    record.write(r);

    CTimecodeAccess access("tc");
    std::string text, written;
    access.value().GetRP188Str(text);
    start.GetRP188Str(written);
    // Reading alone must not change the value, so the start is compared before the step.
    EXPECT_EQ(text, written);
    access.incrementTimecode();
    record.read(r);
    EXPECT_EQ(r.words[3], row.format);
    EXPECT_EQ(r.words[4], 0u);
    EXPECT_EQ(r.words[5], 0u);
    // Decoded from the raw words and not through access, so the check covers what other programs
    // would find in the record.
    const CRP188 stored(RP188_STRUCT {r.words[0], r.words[1], r.words[2]}, row.format);
    stored.GetRP188Str(text);
    // Drop-frame formats leave out frame numbers when a minute begins: 00:00:59;29 in format 4 is
    // followed by 00:01:00;02, and 00:00:59;59 in format 7 by 00:01:00;04. Every tenth minute
    // keeps them, so 00:09:59;29 goes to 00:10:00;00.
    EXPECT_EQ(text, row.expected);
}

// clang-format off
const WrapRow kWraps[] = {
    {"Day24",         1, true, 0, 0, 0, 0,   "00:00:00:00"},
    {"Day25",         2, true, 0, 0, 0, 0,   "00:00:00:00"},
    {"Day30",         3, true, 0, 0, 0, 0,   "00:00:00:00"},
    {"Day30Drop",     4, true, 0, 0, 0, 0,   "00:00:00;00"},
    {"Day50",         5, true, 0, 0, 0, 0,   "00:00:00:00"},
    {"Day60",         6, true, 0, 0, 0, 0,   "00:00:00:00"},
    {"Day60Drop",     7, true, 0, 0, 0, 0,   "00:00:00;00"},
    {"Second25",      2, false, 1, 2, 3, 24, "01:02:04:00"},
    {"Minute30Drop",  4, false, 0, 0, 59, 29, "00:01:00;02"},
    {"TenthMinute30Drop", 4, false, 0, 9, 59, 29, "00:10:00;00"},
    {"Minute60Drop",  7, false, 0, 0, 59, 59, "00:01:00;04"},
    {"OddFrame50",    5, false, 10, 0, 0, 48, "10:00:00:49"},
    {"OddFrame60",    6, false, 10, 0, 0, 58, "10:00:00:59"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Timecode, DayWrap, testing::ValuesIn(kWraps),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileStat, AnyKindOfFileExists)
{
    // mkdtemp() writes the final name over the six X characters, so this has to be a writable
    // array.
    char dir[] = "/tmp/panellook_statXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/safeboot";
    std::ofstream(file).close();
    EXPECT_TRUE(CLinuxFileStat::FileExists(file));
    EXPECT_TRUE(CLinuxFileStat::FileExists(dir));
    // A path that runs through a regular file cannot exist; the failed lookup has to come out as
    // false.
    EXPECT_FALSE(CLinuxFileStat::FileExists(file + "/below"));
    // The file has to go before the directory, because rmdir() removes empty directories only.
    unlink(file.c_str());
    EXPECT_FALSE(CLinuxFileStat::FileExists(file));
    rmdir(dir);
}

} // namespace
