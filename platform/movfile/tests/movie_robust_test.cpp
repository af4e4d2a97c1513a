// The reader on damaged movies: truncated, with bytes changed and with table fields at extreme values.
#include "craftedmovie.h"
#include "movietestsupport.h"
#include "readerexercise.h"

#include "movfile/cqtstreaming.h"
#include "movfile/cqtvideoconfiguration.h"
#include "movfile/qtfourcc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

using movfile::fourcc;
using namespace movtest;

namespace {

struct Base
{
    const char* name;
    unsigned preallocate; // 64: moov before mdat; 0: after
};

class DamagedMovies : public testing::TestWithParam<Base>
{
protected:
    void SetUp() override
    {
        in.video = videoRecord(fourcc("apch"), 64, 64, 30000, 1001, 1);
        for (unsigned i = 0; i < 40; ++i)
            in.frames.push_back(channelBytes(200 + i, i));
        in.audio = audioRecord(fourcc("in24"), true, 3, 48000);
        in.audioTracks = 2;
        for (unsigned t = 0; t < 2; ++t)
            in.channels.push_back(channelBytes(std::size_t(64064) * 3, 100 + t));
        in.video.reelName = "REEL";
        in.preallocate = GetParam().preallocate;
        ASSERT_TRUE(writeMovie(original, in));
        bytes = readFile(original);
        for (const TopAtom& a : topLevelAtoms(original)) {
            if (a.type == "moov") {
                moovStart = a.offset;
                moovEnd = a.offset + a.size;
            }
        }
        ASSERT_LT(moovStart, moovEnd);
        // Where each frame lies in the file; a frame that does not follow the one before starts a chunk.
        for (const Bytes& frame : in.frames) {
            const auto at = std::search(bytes.begin(), bytes.end(), frame.begin(), frame.end());
            ASSERT_NE(at, bytes.end());
            frameAt.push_back(std::size_t(at - bytes.begin()));
        }
        // The video track's atom inside the moov: the trak with a video media header.
        for (std::size_t at = moovStart + 8; at + 8 <= moovEnd;) {
            const std::size_t size
                = std::size_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
            ASSERT_GE(size, 8u);
            const auto body = bytes.begin() + std::ptrdiff_t(at);
            const std::string vmhd = "vmhd";
            if (std::string(body + 4, body + 8) == "trak"
                && std::search(body, body + std::ptrdiff_t(size), vmhd.begin(), vmhd.end())
                    != body + std::ptrdiff_t(size))
                videoTrakEnd = at + size;
            at += size;
        }
        ASSERT_GT(videoTrakEnd, 0u);
        // The damaged copy lives in memory, reached by path through /proc.
        fd = memfd_create("damaged-movie", 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        damaged = "/proc/self/fd/" + std::to_string(fd);
    }

    void TearDown() override
    {
        if (fd >= 0)
            close(fd);
    }

    // The frames of the video chunks that lie wholly in the first `length` bytes: what a reader can
    // still list from intact tables.
    unsigned framesWithin(std::size_t length) const
    {
        unsigned whole = 0;
        for (unsigned f = 0; f < frameAt.size(); ++f) {
            const bool chunkEnds
                = f + 1 == frameAt.size() || frameAt[f + 1] != frameAt[f] + in.frames[f].size();
            if (chunkEnds && frameAt[f] + in.frames[f].size() <= length)
                whole = f + 1;
            if (chunkEnds && frameAt[f] + in.frames[f].size() > length)
                break;
        }
        return whole;
    }

    // The reader's report against the movie as written: the frames and the sound it gave back are the
    // written ones. Empty when they are; else the first difference.
    std::string differences(const ReaderReport& r) const
    {
        if (!r.readsAgree)
            return "a read disagreed with the reported size";
        for (std::size_t f = 0; f < r.frames.size(); ++f)
            if (f >= in.frames.size() || r.frames[f] != in.frames[f])
                return "frame " + std::to_string(f) + " reads other bytes";
        for (const ReaderReport::AudioRead& read : r.audio) {
            if (read.bytes.empty())
                continue;
            const Bytes& written = in.channels.at(read.track);
            const std::size_t from = std::size_t(read.start) * 3;
            if (from + read.bytes.size() > written.size()
                || !std::equal(read.bytes.begin(), read.bytes.end(), written.begin() + std::ptrdiff_t(from)))
                return "sound of track " + std::to_string(read.track) + " at " + std::to_string(read.start)
                    + " reads other samples";
        }
        return {};
    }

    // Changes bytes of the damaged copy in place, reads it, and puts the bytes back. A change behind the
    // video track leaves its 40 frames readable as written; any change leaves every read within what the
    // reader reported. Problems are counted, with the first one kept.
    void tryPatch(std::size_t at, const Bytes& patch)
    {
        ASSERT_EQ(pwrite(fd, patch.data(), patch.size(), off_t(at)), ssize_t(patch.size()));
        const ReaderReport r = exerciseReader(damaged);
        std::string problem;
        if (!r.readsAgree)
            problem = "a read disagreed with the reported size";
        else if (at >= videoTrakEnd && (!r.opened || r.videoFrames != in.frames.size()))
            problem = r.opened ? std::to_string(r.videoFrames) + " frames listed" : "refused";
        else if (at >= videoTrakEnd)
            for (std::size_t f = 0; f < r.frames.size() && problem.empty(); ++f)
                if (r.frames[f] != in.frames[f])
                    problem = "frame " + std::to_string(f) + " reads other bytes";
        if (!problem.empty() && problems++ == 0)
            firstProblem = "patch at " + std::to_string(at) + ": " + problem;
        if (r.opened && at < videoTrakEnd)
            ++openedDespiteVideoDamage;
        ASSERT_EQ(pwrite(fd, bytes.data() + at, patch.size(), off_t(at)), ssize_t(patch.size()));
    }

    TempDir dir;
    std::string original = dir.file("original.mov");
    MovieInput in;
    int fd = -1;
    std::string damaged;
    Bytes bytes;
    std::size_t moovStart = 0, moovEnd = 0, videoTrakEnd = 0;
    std::vector<std::size_t> frameAt;
    int problems = 0;
    int openedDespiteVideoDamage = 0;
    std::string firstProblem;
};

// Cut anywhere before the end of its moov the movie is refused; cut in the media data behind it, it lists
// the frames of the chunks still whole and reads them, and its sound, as written.
TEST_P(DamagedMovies, Truncated)
{
    const ReaderReport whole = exerciseReader(original);
    ASSERT_TRUE(whole.opened);
    EXPECT_EQ(whole.videoFrames, 40u);
    EXPECT_EQ(whole.audioTracks, 2u);
    EXPECT_EQ(differences(whole), "");
    for (const ReaderReport::AudioRead& read : whole.audio) // 64064 sample frames a track
        EXPECT_EQ(read.bytes.size(), read.start < 64064 ? 2002u * 3 : 0u) << read.start;

    // Cut shorter and shorter: every 7th length inside the moov, and 300 lengths over the whole file.
    std::vector<std::size_t> lengths;
    for (std::size_t len = moovStart; len < moovEnd; len += 7)
        lengths.push_back(len);
    for (std::size_t len = 0; len < bytes.size(); len += std::max<std::size_t>(1, bytes.size() / 300))
        lengths.push_back(len);
    std::sort(lengths.rbegin(), lengths.rend());
    int listed = 0;
    for (std::size_t len : lengths) {
        SCOPED_TRACE(len);
        ASSERT_EQ(ftruncate(fd, off_t(len)), 0);
        const ReaderReport r = exerciseReader(damaged);
        ASSERT_EQ(r.opened, len >= moovEnd);
        if (!r.opened)
            continue;
        ++listed;
        ASSERT_EQ(r.videoFrames, framesWithin(len));
        ASSERT_EQ(differences(r), "");
    }
    // With the moov in front, cuts in the media data leave movies that still open.
    EXPECT_EQ(listed > 0, moovEnd < bytes.size());
}

TEST_P(DamagedMovies, EveryMoovWordAtExtremes)
{
    for (std::uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        for (std::size_t at = moovStart; at + 4 <= moovEnd; at += 4) {
            Bytes word(4);
            for (int i = 0; i < 4; ++i)
                word[std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
            tryPatch(at, word);
        }
    }
    EXPECT_EQ(problems, 0) << firstProblem;
    // Many changes to the video track's own tables still leave a movie that opens (with what they say).
    EXPECT_GT(openedDespiteVideoDamage, 0);
}

TEST_P(DamagedMovies, RandomBytesChanged)
{
    std::mt19937 gen(1234);
    for (int round = 0; round < 6000; ++round) {
        // A few neighbouring bytes at a random place in the moov.
        const std::size_t n = 1 + gen() % 4;
        const std::size_t at = moovStart + gen() % (moovEnd - moovStart - n);
        Bytes patch(n);
        for (auto& v : patch)
            v = std::uint8_t(gen());
        tryPatch(at, patch);
    }
    EXPECT_EQ(problems, 0) << firstProblem;
}

INSTANTIATE_TEST_SUITE_P(All, DamagedMovies, testing::Values(Base {"MoovFirst", 64}, Base {"MoovLast", 0}),
    [](const testing::TestParamInfo<Base>& info) { return std::string(info.param.name); });

} // namespace

namespace {

struct CraftCase
{
    const char* name;
    CraftedMovie movie;
    bool hasVideo; // false: the video track is refused, the movie opens without it
    unsigned frames;
    bool hasStart;
};

CraftedMovie crafted(const char* name)
{
    for (const NamedCraft& c : hostileMovies())
        if (std::string(c.name) == name)
            return c.movie;
    return {};
}

CraftedMovie withRate(std::uint32_t timeScale, std::uint32_t frameDuration)
{
    CraftedMovie m;
    m.timeScale = timeScale;
    m.frameDuration = frameDuration;
    return m;
}

CraftedMovie dayLong(std::uint32_t start)
{
    CraftedMovie m;
    m.timecodeStart = start;
    return m;
}

class CraftedMovies : public testing::TestWithParam<CraftCase>
{
};

// What a movie claims is checked against its file: frames that fit, a video rate, a time of day.
TEST_P(CraftedMovies, ClaimsCheckedAgainstTheFile)
{
    const CraftCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("crafted.mov");
    writeFile(path, craftMovie(c.movie));
    CQTStreaming s;
    ASSERT_TRUE(s.OpenForReading(path));
    EXPECT_EQ(s.GetNumberOfVideoTracks(), c.hasVideo ? 1 : 0);
    CQTVideoConfiguration v;
    if (!c.hasVideo) {
        EXPECT_FALSE(s.GetConfiguration(v));
        return;
    }
    ASSERT_TRUE(s.GetConfiguration(v));
    EXPECT_EQ(v.frameCount, c.frames);
    unsigned start = 0;
    EXPECT_EQ(s.GetStartingTimecode(start), c.hasStart);
    if (c.hasStart) {
        EXPECT_EQ(start, c.movie.timecodeStart);
    }
}

// clang-format off
const CraftCase craftCases[] = {
    {"Plain",                {},                               true,  6, true},
    {"TwoBillionFrames",     crafted("two-billion-frames"),    false, 0, false},
    {"HugeTimeScale",        crafted("huge-timescale"),        false, 0, false},
    {"NoFrameDuration",      withRate(30000, 0),               false, 0, false},
    {"SlowestRate",          withRate(1, 1),                   true,  6, true},
    {"FastestRate",          withRate(240, 1),                 true,  6, true},
    {"BeyondFastestRate",    withRate(241, 1),                 false, 0, false},
    {"MaximalStartTimecode", crafted("maximal-start-timecode"), true, 6, false},
    {"LastFrameOfTheDay",    dayLong(30 * 86400 - 1),          true,  6, true},
    {"FirstFrameBeyondIt",   dayLong(30 * 86400),              true,  6, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(All, CraftedMovies, testing::ValuesIn(craftCases),
    [](const testing::TestParamInfo<CraftCase>& info) { return std::string(info.param.name); });

} // namespace
