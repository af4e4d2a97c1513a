// The shared clip and playlist cache, within one process and between processes.
#include "mirex/fileutils.h"
#include "mirex/media_cache.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

using namespace zel::media;

namespace {

// Exercises the clip and playlist cache that MediaCache keeps in two shared-memory segments,
// within one process and between forked ones. A fixture case gets a prefix of its own, so it
// begins with new segments, and unlinks them at the end. Data goes in through the write calls or
// UpdateClips and comes back through GetClips and GetPlaylists; the latter adds an "All Clips"
// playlist built from the stored clips. Some cases write raw segment bytes to see how the reader
// treats foreign data, and the last ones let processes compete for the lock.
Clip makeClip(const std::string& name, int32_t time)
{
    Clip c;
    std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
    c.modificationTime = time;
    // Five bytes: the four letters and the terminating zero.
    std::memcpy(c.codec, "apcn", 5);
    c.width = 1920;
    c.height = 1080;
    // Derived from the time, so clips can be told apart after a round trip: time 2 gives 102,
    // which WriteReadFlush looks for in B.mov.
    c.frameCount = 100 + unsigned(time);
    c.frameRate = 29.97;
    c.scan = 1;
    c.playable = true;
    c.attributes.addEntry(MediaFormat, "1920x1080i29.97");
    return c;
}

PlaylistCacheEntry makePlaylist(const std::string& path, const std::string& text, int32_t time)
{
    PlaylistCacheEntry e;
    // Clears the padding and the bytes behind each string's end, so no byte of a record meant for
    // shared memory is left undefined.
    std::memset(&e, 0, sizeof e);
    std::snprintf(e.path, sizeof e.path, "%s", path.c_str());
    std::snprintf(e.text, sizeof e.text, "%s", text.c_str());
    e.modificationTime = time;
    return e;
}

std::vector<std::string> names(const ClipList& clips)
{
    std::vector<std::string> out;
    for (const Clip& c : clips)
        out.push_back(c.getName());
    return out;
}

// Waits for a forked child and returns its exit status (-1 when it did not exit normally).
int waitChild(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MediaCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Built once, before a case forks: a child would get another process id and so another
        // pair of segments. The id and the case's name keep parallel runs and other cases apart.
        prefix = "mirexTest" + std::to_string(getpid()) + info->name();
    }
    // Shared-memory objects outlive the processes that use them until they are unlinked. Forked
    // children leave by _exit and skip this, otherwise the first to finish would remove the names
    // that others still need to open.
    void TearDown() override
    {
        shm_unlink(clipShm().c_str());
        shm_unlink(playlistShm().c_str());
    }
    // Has to match the name MediaCache forms from the same prefix, because cases open the segment
    // directly by it.
    std::string clipShm() const { return "/" + prefix + "SharedClipCache_shm"; }
    std::string playlistShm() const { return "/" + prefix + "SharedPlaylistCache_shm"; }

    std::string prefix;
};

TEST_F(MediaCacheTest, FreshSegmentsReadEmpty)
{
    MediaCache cache(prefix);
    ClipList clips;
    // False means that nothing has been written yet, which differs from a stored empty list.
    // GetClips and GetPlaylists hide that difference and still give usable results.
    EXPECT_FALSE(cache.ReadClipCacheFromSharedMemory(clips));
    EXPECT_TRUE(cache.GetClips().empty());
    PlaylistMap playlists = cache.GetPlaylists();
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_STREQ(playlists[MediaCache::kAllClips].text, R"({"name":"All Clips","cliplist":[]})");
    // The generated playlist comes from no file, hence the empty path and the zero time.
    EXPECT_STREQ(playlists[MediaCache::kAllClips].path, "");
    EXPECT_EQ(playlists[MediaCache::kAllClips].modificationTime, 0);
}

TEST_F(MediaCacheTest, SegmentsAreSizedAndNotWorldWritable)
{
    MediaCache cache(prefix);
    for (const std::string& name : {clipShm(), playlistShm()}) {
        struct stat st;
        ASSERT_EQ(stat(("/dev/shm" + name).c_str(), &st), 0) << name;
        // A common umask of 022 would cut 0660 down to 0640, so group write access has to be
        // reached in spite of the umask.
        EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
    }
    struct stat st;
    stat(("/dev/shm" + clipShm()).c_str(), &st);
    // The 19-byte header plus 4096 records of 6536 bytes makes 26771475. Programs share this
    // layout, so a change to Clip that alters its size shows up here.
    EXPECT_EQ(size_t(st.st_size), 26771475u);
    stat(("/dev/shm" + playlistShm()).c_str(), &st);
    EXPECT_EQ(size_t(st.st_size), 54595607u);
}

TEST_F(MediaCacheTest, WriteReadFlush)
{
    MediaCache cache(prefix);
    const ClipList clips = {makeClip("A.mov", 1), makeClip("B.mov", 2)};
    EXPECT_TRUE(cache.WriteClipCacheToSharedMemory(clips));
    ClipList read = cache.GetClips();
    ASSERT_EQ(names(read), (std::vector<std::string> {"A.mov", "B.mov"}));
    EXPECT_EQ(read[1].frameCount, 102u);
    EXPECT_EQ(read[1].attributes.getAttributesMap()[MediaFormat], "1920x1080i29.97");
    EXPECT_STREQ(cache.GetPlaylists()[MediaCache::kAllClips].text,
        R"({"name":"All Clips","cliplist":["A.mov","B.mov"]})");

    cache.FlushClips();
    ClipList none;
    EXPECT_FALSE(cache.ReadClipCacheFromSharedMemory(none));
    EXPECT_TRUE(none.empty());
    // Storing an empty list is a valid write: the next read returns true with no clips, while
    // after the flush above it returned false.
    EXPECT_TRUE(cache.WriteClipCacheToSharedMemory({}));
    EXPECT_TRUE(cache.ReadClipCacheFromSharedMemory(none));

    cache.WritePlaylistCacheToSharedMemory({{"x", makePlaylist("/m/x.playlist", "{}", 4)}});
    cache.Flush();
    PlaylistMap playlists;
    EXPECT_FALSE(cache.ReadPlaylistCacheFromSharedMemory(playlists));
    // Turns the flushed segment back into a valid list without entries; the size of 1 checked
    // below is the "All Clips" playlist that GetPlaylists adds.
    cache.InitializePlaylists();
    EXPECT_TRUE(cache.ReadPlaylistCacheFromSharedMemory(playlists));
    EXPECT_TRUE(playlists.empty());
    EXPECT_EQ(cache.GetPlaylists().size(), 1u);
}

TEST_F(MediaCacheTest, PlaylistKeys)
{
    MediaCache cache(prefix);
    // The map keys used for writing are not kept. Reading forms new keys from the file names in
    // the paths, so "1" and "2" both become "Show" and three entries shrink to two.
    PlaylistMap written;
    written["1"] = makePlaylist("/media/a/Show.playlist", "first", 1);
    written["2"] = makePlaylist("/media/b/Show.playlist", "second", 2);
    written["3"] = makePlaylist("/media/All Clips.playlist", "mine", 3);
    cache.WritePlaylistCacheToSharedMemory(written);
    PlaylistMap playlists = cache.GetPlaylists();
    ASSERT_EQ(playlists.size(), 2u);
    EXPECT_STREQ(playlists["Show"].text, "second") << "the later entry in segment order wins";
    // A stored playlist of this name takes precedence over the generated one.
    EXPECT_STREQ(playlists[MediaCache::kAllClips].text, "mine");
    // The key ends where ".playlist" begins, even if more follows; a path without directory or
    // ending is its own key.
    EXPECT_EQ(MediaCache::playlistKey("/x/y.playlist.bak"), "y");
    EXPECT_EQ(MediaCache::playlistKey("plain"), "plain");
}

TEST_F(MediaCacheTest, AllClipsNamesAreEscaped)
{
    MediaCache cache(prefix);
    cache.WriteClipCacheToSharedMemory({makeClip(R"(say "hi"\.mov)", 1)});
    // The returned map lives until the end of this statement. That is long enough, because
    // cJSON_Parse copies the strings it keeps.
    cJSON* json = cJSON_Parse(cache.GetPlaylists()[MediaCache::kAllClips].text);
    ASSERT_NE(json, nullptr);
    cJSON* list = cJSON_GetObjectItem(json, "cliplist");
    ASSERT_EQ(cJSON_GetArraySize(list), 1);
    EXPECT_STREQ(cJSON_GetArrayItem(list, 0)->valuestring, R"(say "hi"\.mov)");
    cJSON_Delete(json);
}

TEST_F(MediaCacheTest, TooManyFilesForAllClips)
{
    MediaCache cache(prefix);
    ClipList clips;
    // 4096 clips just fit the segment, so the write succeeds. Their names have at least 29
    // characters, over 118000 in total, which is too much for the text of one playlist.
    for (int i = 0; i < 4096; ++i)
        clips.push_back(makeClip("A_rather_long_clip_name_" + std::to_string(i) + ".mov", i));
    ASSERT_TRUE(cache.WriteClipCacheToSharedMemory(clips));
    testing::internal::CaptureStderr();
    PlaylistMap playlists = cache.GetPlaylists();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "addAllClipsPlaylistToPlaylistCache: Too Many Files! Refusing to create all clips playlist.\n");
    // The entry still exists, with an empty text, so readers have to be ready for one that isn't
    // JSON.
    EXPECT_STREQ(playlists[MediaCache::kAllClips].text, "");
}

TEST_F(MediaCacheTest, WritersStopAtCapacity)
{
    MediaCache cache(prefix);
    ClipList clips(MediaCache::kMaxClips + 1);
    testing::internal::CaptureStderr();
    // False here means cut short, not refused: the clips up to the capacity are stored and can be
    // read back.
    EXPECT_FALSE(cache.WriteClipCacheToSharedMemory(clips));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("only the first 4096"), std::string::npos);
    EXPECT_EQ(cache.GetClips().size(), MediaCache::kMaxClips);

    PlaylistMap playlists;
    // The loop includes the limit itself and so makes one playlist too many.
    for (unsigned i = 0; i <= MediaCache::kMaxPlaylists; ++i)
        playlists[std::to_string(i)] = makePlaylist("/p/" + std::to_string(i) + ".playlist", "{}", 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache.WritePlaylistCacheToSharedMemory(playlists));
    // Ends the capture and drops the text, so the expected warning stays out of the test log.
    testing::internal::GetCapturedStderr();
    PlaylistMap read;
    cache.ReadPlaylistCacheFromSharedMemory(read);
    EXPECT_EQ(read.size(), MediaCache::kMaxPlaylists);
}

TEST_F(MediaCacheTest, ReaderClampsStoredCount)
{
    MediaCache cache(prefix);
    cache.WriteClipCacheToSharedMemory({makeClip("A.mov", 1)});
    int fd = shm_open(clipShm().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // The header is a 15-byte tag followed by a four-byte count, 19 bytes in all. The count starts
    // at the odd offset 15, so it is written with memcpy and not through a uint32_t pointer.
    void* base = mmap(nullptr, 19, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(base, MAP_FAILED);
    const uint32_t huge = 0xFFFFFFFFu;
    std::memcpy(static_cast<char*>(base) + 15, &huge, 4);
    munmap(base, 19);
    close(fd);
    // The stored count of 4294967295 must not carry the reader past the segment's last record.
    EXPECT_EQ(cache.GetClips().size(), MediaCache::kMaxClips);
}

// Any program may write the segment: a flag byte other than 0 and 1 is no bool, and reads as one that
// is set.
TEST(ClipSegment, ForeignFlagByteReadsAsSet)
{
    std::vector<char> segment(19 + 2 * sizeof(Clip), '\0');
    std::memcpy(segment.data(), "SharedClipCache", 15);
    segment[15] = 2; // records
    for (int i = 0; i < 2; ++i) {
        char* record = segment.data() + 19 + i * sizeof(Clip);
        // One letter makes a complete name, since the zero-filled buffer supplies the terminator.
        record[0] = char('A' + i);
        record[offsetof(Clip, playable)] = char(i == 0 ? 2 : 0xff);
    }
    ClipList clips;
    ASSERT_TRUE(MediaCache::ReadClipSegment(segment.data(), segment.size(), clips));
    ASSERT_EQ(clips.size(), 2u);
    for (Clip& clip : clips) {
        unsigned char stored = 0;
        // Looks at the raw byte, because reading a bool that holds 2 or 0xff is undefined. The
        // reader must have turned it into 1.
        std::memcpy(&stored, &clip.playable, 1);
        EXPECT_EQ(stored, 1) << clip.getName();
        EXPECT_FALSE(zel::media::unplayable(clip)) << clip.getName();
    }
    // Starting one byte late breaks the tag at the front, and the segment is refused.
    EXPECT_FALSE(MediaCache::ReadClipSegment(segment.data() + 1, segment.size() - 1, clips));
}

TEST_F(MediaCacheTest, WriterAndReaderInTwoProcesses)
{
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        MediaCache cache(prefix);
        bool ok = cache.WriteClipCacheToSharedMemory({makeClip("One.mov", 1), makeClip("Two.mov", 2)});
        ok = ok
            && cache.WritePlaylistCacheToSharedMemory(
                {{"p", makePlaylist("/media/List.playlist", R"({"name":"List","cliplist":[]})", 9)}});
        _exit(ok ? 0 : 1);
    }
    // The writer has ended before the reader starts, so the data must last without a process
    // holding it open.
    ASSERT_EQ(waitChild(writer), 0);

    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        MediaCache cache(prefix);
        const ClipList clips = cache.GetClips();
        PlaylistMap playlists = cache.GetPlaylists();
        // A failed EXPECT in a child would not reach the parent's results, so the checks are
        // joined into one exit status.
        const bool ok = names(clips) == std::vector<std::string> {"One.mov", "Two.mov"}
            && clips[0].height == 1080 && playlists.size() == 2 && playlists["List"].modificationTime == 9
            && std::strcmp(playlists[MediaCache::kAllClips].text,
                   R"({"name":"All Clips","cliplist":["One.mov","Two.mov"]})")
                == 0;
        _exit(ok ? 0 : 1);
    }
    EXPECT_EQ(waitChild(reader), 0);
}

TEST_F(MediaCacheTest, EditsFromTwoProcessesAreNotLost)
{
    constexpr int kEach = 150;
    auto addClips = [this](const char* tag) {
        MediaCache cache(prefix);
        for (int i = 0; i < kEach; ++i) {
            // The reading, the change and the writing must happen under one lock. If both
            // processes read 10 clips and each then stored 11, one clip would be lost and the
            // total would miss 300.
            cache.UpdateClips([&](ClipList& clips) {
                clips.push_back(makeClip(std::string(tag) + std::to_string(i), i));
                return true;
            });
        }
    };
    // This temporary cache is gone before the fork, and addClips makes a new one in each process,
    // so neither works through an object inherited from the other.
    MediaCache(prefix).WriteClipCacheToSharedMemory({});
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        addClips("child");
        _exit(0);
    }
    addClips("parent");
    ASSERT_EQ(waitChild(child), 0);
    EXPECT_EQ(MediaCache(prefix).GetClips().size(), size_t(2 * kEach));
}

TEST_F(MediaCacheTest, DeadLockHolderDoesNotBlockOthers)
{
    MediaCache(prefix).WriteClipCacheToSharedMemory({makeClip("Kept.mov", 1)});
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        MediaCache cache(prefix);
        // The callback runs with the lock held. It reports this through the pipe and then sleeps
        // for good, so the holder can only die while it owns the lock.
        cache.UpdateClips([&](ClipList&) {
            (void)!write(pipeFds[1], "x", 1);
            for (;;)
                pause();
            return false;
        });
        _exit(0);
    }
    char c;
    // Waits for the holder's byte; without it the reader below might get the lock first and not be
    // blocked at all.
    ASSERT_EQ(read(pipeFds[0], &c, 1), 1);
    close(pipeFds[0]);
    close(pipeFds[1]);

    // While the holder lives, the lock is really held.
    auto blocked = std::async(std::launch::async, [this] { return MediaCache(prefix).GetClips().size(); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

    // SIGKILL can't be caught, so the holder gets no chance to unlock and the lock must become
    // free without its help.
    kill(holder, SIGKILL);
    // -1 confirms that the holder was ended by the signal and did not leave by itself.
    EXPECT_EQ(waitChild(holder), -1);
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(blocked.get(), 1u);
    // The interrupted edit stored nothing, so the clip written at the start is still there
    // unchanged.
    EXPECT_EQ(names(MediaCache(prefix).GetClips()), std::vector<std::string> {"Kept.mov"});
}

} // namespace
