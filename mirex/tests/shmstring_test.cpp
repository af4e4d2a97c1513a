// Shared-memory string: one owner, readers in the same and in other processes.
#include "mirex/shmstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class ShmStringTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs and neighbouring tests from sharing
        // an object.
        name = "/mirexShm" + std::to_string(getpid())
            + testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // Runs after a failed assertion too; if the object is already gone, the call merely returns an
    // error that is ignored.
    void TearDown() override { shm_unlink(name.c_str()); }

    // Hides the system call inside the tests, which therefore write ::read for pipes. The buffer
    // starts full of 'x', so `get` must write a terminator even when it fails; `size` must be at
    // least 1.
    std::string read(ShmString& reader, int size = 64)
    {
        std::vector<char> buf(size_t(size), 'x');
        lastResult = reader.get(buf.data(), size);
        return std::string(buf.data());
    }

    std::string name;
    // -1 on failure, the text length when it fits, the buffer size when the buffer cuts it.
    int lastResult = 0;
};

TEST_F(ShmStringTest, ReaderFollowsOwnerInAnotherProcess)
{
    // Made before the object exists: construction succeeds, and each read tries to attach.
    ShmString reader(name.c_str());
    EXPECT_EQ(read(reader), "");
    EXPECT_EQ(lastResult, -1);

    // One pipe reports that the text is published, the other keeps the owner alive until the
    // parent has finished reading.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        char c;
        bool ok;
        {
            // The inner block runs the destructor before _exit, which would skip it and leave the
            // object behind as a crash does.
            ShmString published(name.c_str());
            ok = published.create(64) && published.set("01:02:03:04");
            (void)!write(toParent[1], ok ? "y" : "n", 1);
            (void)!::read(toChild[0], &c, 1); // run until the parent has read
        }
        // _exit keeps the child from running the exit handlers and flushing the output buffers
        // copied from the parent.
        _exit(ok ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    // The same handle attaches now that the owner exists.
    EXPECT_EQ(read(reader), "01:02:03:04");
    EXPECT_EQ(lastResult, 11);
    EXPECT_TRUE(reader.isOwnerAlive());
    EXPECT_EQ(reader.capacity(), 64);
    {
        ShmString other(name.c_str()); // a reader's close leaves the owner's pid alone
        read(other);
    }
    EXPECT_TRUE(reader.isAttached());

    ASSERT_EQ(write(toChild[1], "q", 1), 1);
    int status = 0;
    // Waiting first makes sure that the owner has closed the string before the next read.
    waitpid(owner, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read(reader), "");
    EXPECT_EQ(lastResult, -1);
    EXPECT_FALSE(reader.isAttached());
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        close(fd);
}

TEST_F(ShmStringTest, TextIsCutToCapacity)
{
    ShmString owner(name.c_str());
    ASSERT_TRUE(owner.create(64));
    ShmString reader(name.c_str());

    // The capacity counts the NUL, so 63 of the 80 characters remain. The read buffer is larger,
    // so the cut comes from `set`.
    const std::string longText(80, 'a');
    ASSERT_TRUE(owner.set(longText.c_str()));
    EXPECT_EQ(read(reader, 128), std::string(63, 'a'));
    EXPECT_EQ(lastResult, 63);

    // Fifteen characters and a NUL fill the buffer, and the result 16 marks the cut.
    owner.set("abcdefghijklmnopqrst"); // 20 characters into 16 bytes
    EXPECT_EQ(read(reader, 16), "abcdefghijklmno");
    EXPECT_EQ(lastResult, 16);
    owner.set("abcde");
    EXPECT_EQ(read(reader, 16), "abcde");
    EXPECT_EQ(lastResult, 5);

    ASSERT_TRUE(reader.set("from reader")); // a reader may write too
    EXPECT_EQ(read(owner), "from reader");
}

TEST_F(ShmStringTest, LayoutAndMode)
{
    ShmString owner(name.c_str());
    ASSERT_TRUE(owner.create(64));
    struct stat st;
    ASSERT_EQ(stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_EQ(size_t(st.st_size), 64 + sizeof(pthread_rwlock_t) + 12);
    // shm_open applies the umask, and the common 022 would turn 0660 into 0640, so the mode has to
    // be set separately.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(ShmStringTest, NameWithOrWithoutSlash)
{
    ShmString owner(name.c_str());
    ASSERT_TRUE(owner.create(64));
    owner.set("same");
    ShmString reader(name.c_str() + 1);
    EXPECT_EQ(read(reader), "same");
}

TEST_F(ShmStringTest, RefusesBadArguments)
{
    ShmString owner(name.c_str());
    EXPECT_FALSE(owner.create(0));
    // 301 characters exceed the 255 that Linux allows for a name.
    const std::string longName = "/" + std::string(300, 'n');
    ShmString tooLong(longName.c_str());
    EXPECT_FALSE(tooLong.create(64));
    ShmString null(nullptr);
    EXPECT_EQ(read(null), "");
    EXPECT_EQ(lastResult, -1);
    EXPECT_FALSE(null.set("x"));
}

TEST_F(ShmStringTest, ReaderDistrustsCapacityBeyondTheObject)
{
    ShmString owner(name.c_str());
    ASSERT_TRUE(owner.create(64));
    owner.set("ok");
    int fd = shm_open(name.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    char* base
        = static_cast<char*>(mmap(nullptr, ShmString::kOverhead, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(base, MAP_FAILED);
    // Over a million bytes, far beyond an object made for 64; a reader that believed it would run
    // past its mapping.
    const int32_t huge = 1 << 20;
    std::memcpy(base + ShmString::kCapacityOffset, &huge, 4);
    munmap(base, ShmString::kOverhead);
    close(fd);

    // Opened after the change, so it meets the false capacity when it attaches.
    ShmString reader(name.c_str());
    EXPECT_EQ(read(reader), "");
    EXPECT_EQ(lastResult, -1);
}

TEST_F(ShmStringTest, NewOwnerAfterACrashTakesOver)
{
    pid_t crashed = fork();
    ASSERT_GE(crashed, 0);
    if (crashed == 0) {
        auto* s = new ShmString(name.c_str()); // never closed: the process dies with it
        _exit(s->create(32) && s->set("old") ? 0 : 1);
    }
    int status = 0;
    // Also reaps the child: until then its process id still exists, and the owner check below
    // could find it.
    waitpid(crashed, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    ShmString reader(name.c_str());
    EXPECT_EQ(read(reader), "old") << "the object is still there";
    EXPECT_FALSE(reader.isOwnerAlive());

    ShmString owner(name.c_str());
    ASSERT_TRUE(owner.create(64));
    owner.set("new");
    // The same reader must leave the old 32-byte object and follow the new owner.
    EXPECT_EQ(read(reader), "new");
    EXPECT_EQ(reader.capacity(), 64);
}

} // namespace
