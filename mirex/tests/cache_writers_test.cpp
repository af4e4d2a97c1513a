// Record builders and list writers of the clip cache, on movies and playlist files made by the test.
#include "clipfixtures.h"
#include "craftedmovie.h"
#include "mirex/fileutils.h"
#include "mirex/media_cache.h"
#include "movietestsupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

using namespace cliptest;
using namespace zel::media;

namespace {

std::vector<std::string> names(const ClipList& clips)
{
    std::vector<std::string> out;
    for (const Clip& clip : clips)
        out.push_back(clip.getName());
    return out;
}

std::vector<std::string> keys(const PlaylistMap& playlists)
{
    std::vector<std::string> out;
    for (const auto& [key, entry] : playlists)
        out.push_back(key);
    return out;
}

std::string playlistText(const std::string& name, const std::string& list)
{
    return "{\"name\":\"" + name + "\",\"cliplist\":" + list + "}\n";
}

class CacheWriters : public testing::Test
{
protected:
    void SetUp() override
    {
        // One movie per suite run, copied under other names where a test needs more.
        makeSmallMovie(dir.file("base.mov"));
    }
    std::string copyMovie(const std::string& name, long mtime)
    {
        const std::string path = dir.file(name);
        std::filesystem::copy_file(dir.file("base.mov"), path);
        setModificationTime(path, mtime);
        return path;
    }

    // A scan lists nothing and tells, once, why the one movie in the directory was left as it is.
    void expectLeftOut(const std::string& why)
    {
        logged.clear();
        cache->SetRecoveryLog([this](bool ok, const std::string& line) { logged.emplace_back(ok, line); });
        ASSERT_TRUE(cache->ScanMedia(dir.path(), 0));
        EXPECT_TRUE(cache->GetClips().empty());
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_FALSE(logged[0].first);
        EXPECT_NE(logged[0].second.find(why), std::string::npos) << logged[0].second;
    }

    std::vector<std::pair<bool, std::string>> logged;
    TempDir dir {"cachewriters"};
    CachePrefix prefix;
    std::unique_ptr<MediaCache> cache = std::make_unique<MediaCache>(prefix.name());
};

} // namespace

TEST_F(CacheWriters, GrokClipFillsTheRecordFromTheMovie)
{
    const std::string path = copyMovie("Clip1TK1.mov", 1000);
    auto clip = std::make_unique<Clip>();
    ASSERT_TRUE(MediaCache::GrokClip(*clip, path, false));
    EXPECT_EQ(clip->getName(), "Clip1TK1.mov");
    EXPECT_EQ(clip->modificationTime, 1000);
    EXPECT_STREQ(clip->codec, "apco");
    EXPECT_EQ(clip->width, 64);
    EXPECT_EQ(clip->height, 486);
    EXPECT_EQ(clip->frameCount, 2u);
    EXPECT_DOUBLE_EQ(clip->frameRate, 25.0);
    EXPECT_FALSE(clip->playable); // left to the caller
    unsigned type = 99;
    ASSERT_TRUE(MediaCache::GetEncodeType(*clip, type));
    EXPECT_EQ(type, 3u);
    EXPECT_TRUE(MediaCache::IsPlayable(*clip, 0));
    EXPECT_FALSE(MediaCache::IsPlayable(*clip, 5)); // DNxHD recording, ProRes clip
    clip->height = 96;
    EXPECT_FALSE(MediaCache::IsPlayable(*clip, 0));

    auto nameOnly = std::make_unique<Clip>();
    EXPECT_TRUE(MediaCache::GrokClip(*nameOnly, dir.file("missing.mov"), true));
    EXPECT_EQ(nameOnly->getName(), "missing.mov");
    EXPECT_EQ(nameOnly->frameCount, 0u);
    EXPECT_FALSE(MediaCache::GetEncodeType(*nameOnly, type));
    EXPECT_FALSE(MediaCache::IsPlayable(*nameOnly, 0));

    EXPECT_FALSE(MediaCache::GrokClip(*clip, dir.file("missing.mov"), false));
    writeFile(dir.file("notes.txt"), "x");
    EXPECT_FALSE(MediaCache::GrokClip(*clip, dir.file("notes.txt"), false));
}

TEST_F(CacheWriters, AddClipReplacesByNameAndKeepsTimeOrder)
{
    copyMovie("B.mov", 2000);
    copyMovie("C.mov", 3000);
    int index = -1;
    ASSERT_TRUE(cache->AddClip(dir.file("C.mov"), 0, index, false));
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(cache->AddClip(dir.file("B.mov"), 0, index, false));
    EXPECT_EQ(index, 1); // its place before sorting
    EXPECT_EQ(names(cache->GetClips()), (std::vector<std::string> {"B.mov", "C.mov"}));

    setModificationTime(dir.file("B.mov"), 4000);
    ASSERT_TRUE(cache->AddClip(dir.file("B.mov"), 0, index, false));
    const ClipList clips = cache->GetClips();
    EXPECT_EQ(names(clips), (std::vector<std::string> {"C.mov", "B.mov"}));
    EXPECT_TRUE(clips[1].playable);

    // A movie the reader refuses leaves the cache as it was.
    makeMovie(dir.file("mpeg4.mov"), "-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 2 -c:v mpeg4");
    EXPECT_FALSE(cache->AddClip(dir.file("mpeg4.mov"), 0, index, false));
    EXPECT_EQ(names(cache->GetClips()), (std::vector<std::string> {"C.mov", "B.mov"}));
}

TEST_F(CacheWriters, RemoveClipComparesTheBaseNameExactly)
{
    ASSERT_TRUE(cache->WriteClipCacheToSharedMemory({clipNamed("A.mov", 1), clipNamed("AA.mov", 2)}));
    EXPECT_TRUE(cache->RemoveClip(dir.file("AA.mov")));
    EXPECT_EQ(names(cache->GetClips()), (std::vector<std::string> {"A.mov"}));
    EXPECT_FALSE(cache->RemoveClip("XA.mov"));
    EXPECT_TRUE(cache->RemoveClip("A.mov"));
    EXPECT_TRUE(cache->GetClips().empty());

    cache->FlushClips();
    ClipList read;
    EXPECT_FALSE(cache->ReadClipCacheFromSharedMemory(read));
    EXPECT_FALSE(cache->RemoveClip("anything"));
    EXPECT_TRUE(cache->ReadClipCacheFromSharedMemory(read)); // valid again, empty
    EXPECT_TRUE(read.empty());
}

namespace {

struct PlaylistCase
{
    const char* name;
    std::string text;
    bool cached;
};

void PrintTo(const PlaylistCase& c, std::ostream* os)
{
    *os << c.name;
}

class GrokPlaylistCases : public testing::TestWithParam<PlaylistCase>
{
};

const PlaylistCase kPlaylists[] = {
    {"Plain", playlistText("P", "[\"A.mov\",\"B.mov\"]"), true},
    {"NoTrailingNewline", "{\"name\":\"P\",\"cliplist\":[]}", true},
    {"SecondLineIgnored", playlistText("P", "[]") + "garbage", true},
    {"NameMissing", "{\"cliplist\":[\"A.mov\"]}\n", true},
    {"NoCliplist", "{\"name\":\"P\"}\n", false},
    {"NumberInCliplist", playlistText("P", "[\"A.mov\",3]"), false},
    {"CliplistNumber", playlistText("P", "3"), true},
    {"CliplistString", playlistText("P", "\"A.mov\""), true},
    {"SpansTwoLines", "{\"name\":\"P\",\n\"cliplist\":[]}\n", false},
    {"NotJson", "name=P\n", false},
    {"Empty", "", false},
    // Too long for the cache's text field: refused rather than stored without an end.
    {"Overlong", playlistText("P", "[\"" + std::string(49300, 'x') + "\"]"), false},
};

} // namespace

TEST_P(GrokPlaylistCases, CachedOnlyWhenWellFormed)
{
    TempDir dir("grokplaylist");
    const std::string path = dir.file("p.playlist");
    writeFile(path, GetParam().text);
    setModificationTime(path, 1234);
    auto entry = std::make_unique<PlaylistCacheEntry>();
    ASSERT_EQ(MediaCache::GrokPlaylist(*entry, path), GetParam().cached);
    if (GetParam().cached) {
        EXPECT_EQ(std::string(entry->text), GetParam().text);
        EXPECT_EQ(std::string(entry->path), path);
        EXPECT_EQ(entry->modificationTime, 1234);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, GrokPlaylistCases, testing::ValuesIn(kPlaylists),
    [](const testing::TestParamInfo<PlaylistCase>& info) { return std::string(info.param.name); });

// The medium is outside input and the scan runs on the recorder's main thread: a FIFO named like a
// playlist or a movie must not block it, nor a huge playlist file fill memory. Both are left out.
TEST_F(CacheWriters, ScanLeavesOutFifosAndHugePlaylists)
{
    writeFile(dir.file("Good.playlist"), playlistText("Good", "[]"));
    std::string huge = playlistText("Huge", "[]");
    huge += '\0';
    huge.resize((1 << 20) + 1, 'x');
    writeFile(dir.file("Huge.playlist"), huge);
    for (const char* fifo : {"Fifo.playlist", "Fifo.mov"})
        ASSERT_EQ(::mkfifo(dir.file(fifo).c_str(), 0600), 0);
    auto scan = std::async(std::launch::async, [&] { return cache->ScanMedia(dir.path(), 0); });
    if (scan.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Lets a blocked open go on, so the test ends.
        for (const char* fifo : {"Fifo.playlist", "Fifo.mov"})
            ::close(::open(dir.file(fifo).c_str(), O_WRONLY | O_NONBLOCK));
        FAIL() << "the scan blocked on a FIFO";
    }
    ASSERT_TRUE(scan.get());
    PlaylistMap playlists;
    ASSERT_TRUE(cache->ReadPlaylistCacheFromSharedMemory(playlists));
    EXPECT_EQ(keys(playlists), (std::vector<std::string> {"Good"}));
    EXPECT_EQ(names(cache->GetClips()), (std::vector<std::string> {"base.mov"}));
}

// A link on the medium would list (and play) a movie from elsewhere on the unit: the medium's clips are
// its own regular files, a link to a movie on the medium included.
TEST_F(CacheWriters, ScanLeavesOutLinks)
{
    TempDir elsewhere {"elsewhere"};
    std::filesystem::copy_file(dir.file("base.mov"), elsewhere.file("Other.mov"));
    std::filesystem::create_symlink(elsewhere.file("Other.mov"), dir.file("Link.mov"));
    std::filesystem::create_symlink("base.mov", dir.file("Alias.mov"));
    ASSERT_TRUE(cache->ScanMedia(dir.path(), 0));
    EXPECT_EQ(names(cache->GetClips()), (std::vector<std::string> {"base.mov"}));
    int index = -1;
    EXPECT_FALSE(cache->AddClip(dir.file("Link.mov"), 0, index, false));
    EXPECT_EQ(names(cache->GetClips()), (std::vector<std::string> {"base.mov"}));
}

TEST_F(CacheWriters, PlaylistWritersKeyByFileAndRemoveExactly)
{
    writeFile(dir.file("a.playlist"), playlistText("a", "[]"));
    writeFile(dir.file("ba.playlist"), playlistText("ba", "[]"));
    EXPECT_FALSE(cache->AddPlaylist(dir.file("missing.playlist")));
    ASSERT_TRUE(cache->AddPlaylist(dir.file("ba.playlist")));
    ASSERT_TRUE(cache->AddPlaylist(dir.file("a.playlist")));
    writeFile(dir.file("a.playlist"), playlistText("a2", "[\"X.mov\"]"));
    ASSERT_TRUE(cache->AddPlaylist(dir.file("a.playlist"))); // replaces
    PlaylistMap playlists;
    ASSERT_TRUE(cache->ReadPlaylistCacheFromSharedMemory(playlists));
    EXPECT_EQ(keys(playlists), (std::vector<std::string> {"a", "ba"}));
    EXPECT_NE(std::string(playlists["a"].text).find("a2"), std::string::npos);

    // "a.playlist" lies inside "ba.playlist": only the exact file goes.
    EXPECT_TRUE(cache->RemovePlaylist(dir.file("ba.playlist")));
    playlists.clear();
    ASSERT_TRUE(cache->ReadPlaylistCacheFromSharedMemory(playlists));
    EXPECT_EQ(keys(playlists), (std::vector<std::string> {"a"}));
    EXPECT_FALSE(cache->RemovePlaylist("xa.playlist"));
    EXPECT_TRUE(cache->RemovePlaylist("a.playlist"));
    EXPECT_EQ(keys(cache->GetPlaylists()), (std::vector<std::string> {"All Clips"}));
}

TEST_F(CacheWriters, ScanMediaRebuildsBothLists)
{
    copyMovie("Late.mov", 3000);
    copyMovie("Early.MOV", 1000);
    copyMovie(".hidden.mov", 500);
    writeFile(dir.file("x.mov.playlist"), playlistText("x", "[]")); // taken for a movie: neither
    makeMovie(dir.file("Small.mov"), "-f lavfi -i testsrc=size=64x96:rate=25 -frames:v 2 -c:v prores_ks");
    setModificationTime(dir.file("Small.mov"), 2000);
    writeFile(dir.file("One.playlist"), playlistText("One", "[\"Late.mov\"]"));
    writeFile(dir.file("Same.playlist"), playlistText("One", "[\"Late.mov\"]")); // same text, own file
    writeFile(dir.file("Broken.playlist"), "{\n");
    std::filesystem::remove(dir.file("base.mov"));

    ASSERT_TRUE(cache->ScanMedia(dir.path(), 0));
    const ClipList clips = cache->GetClips();
    EXPECT_EQ(names(clips), (std::vector<std::string> {"Early.MOV", "Small.mov", "Late.mov"}));
    EXPECT_TRUE(clips[0].playable);
    EXPECT_FALSE(clips[1].playable); // 96 lines cannot be played
    PlaylistMap playlists;
    ASSERT_TRUE(cache->ReadPlaylistCacheFromSharedMemory(playlists));
    EXPECT_EQ(keys(playlists), (std::vector<std::string> {"One", "Same"}));

    // A directory that cannot be read is a failure and changes nothing.
    EXPECT_FALSE(cache->ScanMedia(dir.file("nowhere"), 0));
    EXPECT_EQ(names(cache->GetClips()), names(clips));
}

// Movies whose tables claim what no file holds are left out; the scan goes on with the others.
TEST_F(CacheWriters, ScanLeavesOutHostileMovies)
{
    copyMovie("Good.mov", 1000);
    long mtime = 2000;
    for (const movtest::NamedCraft& c : movtest::hostileMovies()) {
        const auto bytes = movtest::craftMovie(c.movie);
        const std::string path = dir.file(std::string(c.name) + ".mov");
        writeFile(path, std::string(bytes.begin(), bytes.end()));
        setModificationTime(path, mtime++);
    }
    std::filesystem::remove(dir.file("base.mov"));
    ASSERT_TRUE(cache->ScanMedia(dir.path(), 0));
    const ClipList clips = cache->GetClips();
    // A start beyond any day is no timecode: the clip stays, starting at midnight.
    ASSERT_EQ(names(clips), (std::vector<std::string> {"Good.mov", "maximal-start-timecode.mov"}));
    EXPECT_EQ(clips[1].frameCount, 6u);
    EXPECT_EQ(clips[1].attributes.getAttributesMap()[zel::media::MediaStartingTimecode], "00:00:00;00");
}

TEST_F(CacheWriters, ScanInOneProcessIsReadInAnother)
{
    copyMovie("SC1TK1.mov", 1000);
    copyMovie("SC1TK2.mov", 2000);
    std::filesystem::remove(dir.file("base.mov"));
    writeFile(dir.file("Best.playlist"), playlistText("Best", "[\"SC1TK2.mov\",\"SC1TK1.mov\"]"));

    FakeConfig config;
    ClipFinder finder(&config, prefix.name());
    ASSERT_EQ(finder.scanMedia(dir.path()), 0);
    EXPECT_EQ(config.numberWrites,
        (std::vector<std::pair<eParam_t, unsigned>> {
            {eParamID_StorageInUse, 1}, {eParamID_StorageInUse, 2}}));

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        FakeConfig childConfig;
        childConfig.texts[eParamID_CurrentPlaylist] = "Best";
        childConfig.numbers[eParamID_PlayMedia] = 2;
        ClipFinder reader(&childConfig, prefix.name());
        std::string out;
        for (const Clip& clip : reader.findClips(true, false, false))
            out += clip.getName() + " ";
        out += "| ";
        for (const Clip& clip : reader.findClips(true, true, false))
            out += clip.getName() + " ";
        const bool written = write(fds[1], out.data(), out.size()) == ssize_t(out.size());
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::string got;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        got.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, "SC1TK1.mov SC1TK2.mov | SC1TK2.mov SC1TK1.mov ");
}

TEST_F(CacheWriters, ScanRecoversATakeLeftWithoutIndex)
{
    copyMovie("Good.mov", 1000);
    ASSERT_TRUE(movtest::writeKilledTake(
        dir.file("base.mov"), dir.file("Killed.mov"), {.frames = 10, .timecode = true}));
    setModificationTime(dir.file("Killed.mov"), 2000);
    // Killed inside its first picture: nothing to recover.
    ASSERT_TRUE(movtest::writeKilledTake(dir.file("base.mov"), dir.file("Early.mov"),
        {.frames = 1, .keep = 480 * 1024 + 100, .timecode = true}));
    std::filesystem::remove(dir.file("base.mov"));
    ASSERT_FALSE(MediaCache::GrokClip(*std::make_unique<Clip>(), dir.file("Killed.mov"), false));

    std::vector<std::pair<bool, std::string>> lines;
    cache->SetRecoveryLog([&](bool ok, const std::string& line) { lines.emplace_back(ok, line); });
    ASSERT_TRUE(cache->ScanMedia(dir.path(), 0));
    const ClipList clips = cache->GetClips();
    ASSERT_EQ(names(clips), (std::vector<std::string> {"Good.mov", "Killed.mov"}));
    EXPECT_EQ(clips[1].frameCount, 10u);
    // The take keeps its place among the clips: the time it was last written.
    EXPECT_EQ(clips[1].modificationTime, 2000);
    EXPECT_EQ(clips[1].attributes.getAttributesMap()[zel::media::MediaStartingTimecode], "01:00:00:00");
    ASSERT_EQ(lines.size(), 2u);
    std::sort(lines.begin(), lines.end());
    EXPECT_FALSE(lines[0].first);
    EXPECT_NE(
        lines[0].second.find("Early.mov: lacks its index and holds no whole picture"), std::string::npos)
        << lines[0].second;
    EXPECT_TRUE(lines[1].first);
    EXPECT_NE(
        lines[1].second.find("Killed.mov: recovered a movie without index: 10 pictures"), std::string::npos)
        << lines[1].second;

    // Once recovered, the movie is an ordinary clip; the one left as it is is not walked again until it
    // changes.
    lines.clear();
    ASSERT_TRUE(cache->ScanMedia(dir.path(), 0));
    EXPECT_EQ(names(cache->GetClips()), (std::vector<std::string> {"Good.mov", "Killed.mov"}));
    EXPECT_TRUE(lines.empty());
    setModificationTime(dir.file("Early.mov"), 3000);
    ASSERT_TRUE(cache->ScanMedia(dir.path(), 0));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].first);
}

TEST_F(CacheWriters, ScanCanLeaveTheRecoveryToTheCaller)
{
    copyMovie("Good.mov", 1000);
    ASSERT_TRUE(movtest::writeKilledTake(
        dir.file("base.mov"), dir.file("Killed.mov"), {.frames = 10, .timecode = true}));
    std::filesystem::remove(dir.file("base.mov"));
    std::vector<std::pair<bool, std::string>> lines;
    cache->SetRecoveryLog([&](bool ok, const std::string& line) { lines.emplace_back(ok, line); });
    std::vector<std::string> unfinished;
    ASSERT_TRUE(cache->ScanMedia(dir.path(), 0, &unfinished));
    EXPECT_EQ(names(cache->GetClips()), (std::vector<std::string> {"Good.mov"}));
    EXPECT_EQ(unfinished, (std::vector<std::string> {dir.file("Killed.mov")}));
    EXPECT_TRUE(lines.empty());
    ASSERT_FALSE(MediaCache::GrokClip(*std::make_unique<Clip>(), dir.file("Killed.mov"), false));
    EXPECT_TRUE(cache->RecoverMovie(unfinished[0]));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].first);
}

namespace {

// A take killed mid-way, as the tests below change it: its bytes, where its media data starts and where
// each of its pictures lies.
struct KilledFile
{
    movtest::Bytes bytes;
    std::size_t mediaStart = 0;
    std::vector<std::size_t> frames;
};

KilledFile killedTake(const std::string& base, const std::string& path, unsigned frames)
{
    KilledFile k;
    if (!movtest::writeKilledTake(base, path, {.frames = frames, .timecode = true}))
        return k;
    k.bytes = movtest::readFile(path);
    for (const movtest::TopAtom& a : movtest::topLevelAtoms(path))
        if (a.type == "mdat")
            k.mediaStart = std::size_t(a.offset + 8);
    for (std::size_t pos = k.mediaStart;
         k.mediaStart && pos + 8 <= k.bytes.size() && k.frames.size() < frames;) {
        // Each chunk is followed by the take's mark.
        if (std::equal(k.bytes.begin() + std::ptrdiff_t(pos + 4), k.bytes.begin() + std::ptrdiff_t(pos + 8),
                "zmrk")) {
            pos += 20;
            continue;
        }
        k.frames.push_back(pos);
        pos += (std::size_t(k.bytes[pos]) << 24) | (std::size_t(k.bytes[pos + 1]) << 16)
            | (std::size_t(k.bytes[pos + 2]) << 8) | k.bytes[pos + 3];
    }
    return k;
}

} // namespace

// A medium whose fresh blocks keep an older file's bytes, a torn write or a bad sector: the take keeps the
// pictures before the damage (and its marked chunks after damage that more of the take follows), and the
// damaged bytes stay in the file as they were.
TEST_F(CacheWriters, ScanKeepsTheHeadOfATakeWhoseTailDoesNotFollowItsLayout)
{
    const struct
    {
        const char* name;
        unsigned from; // the picture the damage starts in
        std::size_t at; // and where in it (past its head and slice table)
        void (*damage)(movtest::Bytes&, std::size_t from);
        // The chunk the damage is in is not kept (13 pictures a chunk at 25 a second: pictures 13 to 25);
        // past a damaged picture header the take's later chunks are (26 to 39).
        unsigned kept;
    } cases[] = {
        {"StaleTail", 25, 400, [](movtest::Bytes& b, std::size_t from) { movtest::staleTail(b, from, 777); },
            13},
        {"RandomTail", 25, 400, movtest::randomTail, 13},
        {"DamagedPictureHeader", 20, 4,
            [](movtest::Bytes& b, std::size_t from) {
                std::fill(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + 8), 0x5A);
            },
            27},
    };
    std::vector<std::pair<bool, std::string>> lines;
    cache->SetRecoveryLog([&](bool ok, const std::string& line) { lines.emplace_back(ok, line); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".mov");
        KilledFile k = killedTake(dir.file("base.mov"), path, 40);
        ASSERT_EQ(k.frames.size(), 40u);
        const std::size_t from = k.frames[c.from] + c.at;
        c.damage(k.bytes, from);
        movtest::writeFile(path, k.bytes);
        lines.clear();
        ASSERT_TRUE(cache->ScanMedia(dir.path(), 0));
        const ClipList clips = cache->GetClips();
        const auto it = std::find_if(clips.begin(), clips.end(),
            [&](const Clip& clip) { return clip.getName() == std::string(c.name) + ".mov"; });
        ASSERT_NE(it, clips.end());
        EXPECT_EQ(it->frameCount, c.kept);
        auto p = movtest::probe(path);
        EXPECT_EQ(p["streams.stream.0.nb_frames"], std::to_string(c.kept));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].first) << lines[0].second;
        const movtest::Bytes after = movtest::readFile(path);
        ASSERT_GE(after.size(), k.bytes.size());
        EXPECT_TRUE(std::equal(
            k.bytes.begin() + std::ptrdiff_t(from), k.bytes.end(), after.begin() + std::ptrdiff_t(from)));
        std::filesystem::remove(path);
    }
}

// A recovery stopped after any of its write steps (a kill, a power cut) is finished by the next scan, to the
// bytes and the time an uninterrupted one gives, however far it got: also once its index is in.
TEST_F(CacheWriters, ScanFinishesARecoveryStoppedAtAnyStep)
{
    const std::string path = dir.file("Killed.mov");
    const KilledFile k = killedTake(dir.file("base.mov"), path, 10);
    ASSERT_EQ(k.frames.size(), 10u);
    std::filesystem::remove(dir.file("base.mov"));
    const auto writeTake = [&] {
        movtest::writeFile(path, k.bytes);
        setModificationTime(path, 2000);
    };
    writeTake();
    ASSERT_TRUE(cache->ScanMedia(dir.path(), 0));
    ASSERT_EQ(names(cache->GetClips()), (std::vector<std::string> {"Killed.mov"}));
    const movtest::Bytes whole = movtest::readFile(path);
    int steps = 1;
    for (;; ++steps) {
        SCOPED_TRACE(testing::Message() << "stopped after " << steps << " steps");
        writeTake();
        MediaCache::RecoveryHooks stop;
        stop.stopAfterSteps = steps;
        cache->SetRecoveryHooks(stop);
        ASSERT_TRUE(cache->ScanMedia(dir.path(), 0));
        if (!cache->GetClips().empty())
            break; // fewer steps than that
        cache->SetRecoveryHooks({});
        ASSERT_TRUE(cache->ScanMedia(dir.path(), 0));
        const ClipList clips = cache->GetClips();
        ASSERT_EQ(names(clips), (std::vector<std::string> {"Killed.mov"}));
        EXPECT_EQ(clips[0].frameCount, 10u);
        EXPECT_EQ(clips[0].modificationTime, 2000);
        EXPECT_TRUE(movtest::readFile(path) == whole);
    }
    EXPECT_GE(steps, 4);
}

// A file of pictures that are 'icpf', a header size and zeros, of the smallest size a picture of the take
// can have, is no take.
TEST_F(CacheWriters, ScanLeavesOutPicturesThatAreOnlyZeros)
{
    const std::string path = dir.file("Zeros.mov");
    const KilledFile k = killedTake(dir.file("base.mov"), path, 1);
    ASSERT_NE(k.mediaStart, 0u);
    std::filesystem::remove(dir.file("base.mov"));
    // The smallest 64x486 picture: 8 + 20 + 8 bytes of headers and 31 rows of one slice.
    movtest::Bytes b(k.bytes.begin(), k.bytes.begin() + std::ptrdiff_t(k.mediaStart));
    const std::uint8_t picture[8 + 20 + 8 + 62] = {0, 0, 0, 98, 'i', 'c', 'p', 'f', 0, 20};
    for (int i = 0; i < 5000; ++i)
        b.insert(b.end(), std::begin(picture), std::end(picture));
    movtest::writeFile(path, b);
    expectLeftOut("holds no whole picture");
    EXPECT_TRUE(movtest::readFile(path) == b);
}

// A take on the medium that is a hard link to a file elsewhere on the file system: recovering it would write
// into that file. It is left as it is (once logged) until it has one name.
TEST_F(CacheWriters, ScanLeavesATakeWithMoreThanOneNameAsItIs)
{
    TempDir elsewhere {"elsewhere"};
    const std::string other = elsewhere.file("Other.mov");
    const KilledFile k = killedTake(dir.file("base.mov"), other, 10);
    ASSERT_EQ(k.frames.size(), 10u);
    std::filesystem::remove(dir.file("base.mov"));
    std::filesystem::create_hard_link(other, dir.file("Linked.mov"));
    expectLeftOut("Linked.mov: lacks its index and has 2 names: left as it is");
    EXPECT_TRUE(movtest::readFile(other) == k.bytes);
    logged.clear();
    ASSERT_TRUE(cache->ScanMedia(dir.path(), 0));
    EXPECT_TRUE(logged.empty());

    // A second name made while the take is walked: nothing is written through either.
    std::filesystem::remove(other);
    const movtest::Bytes before = movtest::readFile(dir.file("Linked.mov"));
    cache->SetRecoveryHooks(
        {.afterWalk = [&] { std::filesystem::create_hard_link(dir.file("Linked.mov"), other); }});
    expectLeftOut("Linked.mov: lacks its index and changed while it was read");
    EXPECT_TRUE(movtest::readFile(other) == before);

    cache->SetRecoveryHooks({});
    std::filesystem::remove(other);
    ASSERT_TRUE(cache->ScanMedia(dir.path(), 0));
    EXPECT_EQ(names(cache->GetClips()), (std::vector<std::string> {"Linked.mov"}));
}

// Another writer, ignoring the lock, cuts the take and writes it out again to its size while the recovery
// reads it: nothing is indexed from bytes that are gone.
TEST_F(CacheWriters, ScanLeavesATakeChangedWhileItIsRecovered)
{
    const std::string path = dir.file("Killed.mov");
    const KilledFile k = killedTake(dir.file("base.mov"), path, 10);
    ASSERT_NE(k.mediaStart, 0u);
    std::filesystem::remove(dir.file("base.mov"));
    setModificationTime(path, 2000);
    cache->SetRecoveryHooks({.afterWalk = [&] {
        ASSERT_EQ(truncate(path.c_str(), off_t(k.mediaStart)), 0);
        ASSERT_EQ(truncate(path.c_str(), off_t(k.bytes.size())), 0);
        setModificationTime(path, 2000);
    }});
    expectLeftOut("changed while it was read");
    movtest::Bytes cut(k.bytes.begin(), k.bytes.begin() + std::ptrdiff_t(k.mediaStart));
    cut.resize(k.bytes.size());
    EXPECT_TRUE(movtest::readFile(path) == cut);
}
