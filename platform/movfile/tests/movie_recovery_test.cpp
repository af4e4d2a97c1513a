// Movies whose writer was killed: CQTRecovery gives them their index from what reached the file, judged
// by ffprobe and ffmpeg against the same movie finished normally.
#include "movietestsupport.h"

#include "movfile/cqtrecovery.h"
#include "movfile/cqtstreaming.h"
#include "movfile/qtfourcc.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

// A block of one file that the medium cannot read, as a bad sector: a read reaching into it stops short
// before it, or fails with EIO when it starts inside it. This binary stands in for such a medium by
// wrapping pread.
std::atomic<bool> badBlockSet {false};
std::atomic<dev_t> badDevice {0};
std::atomic<ino_t> badInode {0};
std::atomic<std::uint64_t> badBlock {0};
constexpr std::uint64_t kBlockBytes = 4096;

template <typename Real> ssize_t readAround(Real real, int fd, void* buf, size_t n, off_t offset)
{
    struct stat st
    {
    };
    const std::uint64_t at = std::uint64_t(offset);
    if (!badBlockSet || n == 0 || at >= badBlock + kBlockBytes || at + n <= badBlock || fstat(fd, &st) != 0
        || st.st_dev != badDevice || st.st_ino != badInode)
        return real(fd, buf, n, offset);
    if (at < badBlock)
        return real(fd, buf, size_t(badBlock - at), offset);
    errno = EIO;
    return -1;
}

} // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t offset)
{
    using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
    static const auto real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, "pread"));
    return readAround(real, fd, buf, n, offset);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t n, off_t offset)
{
    using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
    static const auto real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, "pread64"));
    return readAround(real, fd, buf, n, offset);
}

using movfile::fourcc;
using namespace movtest;
using Outcome = CQTRecovery::Outcome;

namespace {

// The block holding `at` of the file at path cannot be read while this lives.
class UnreadableBlock
{
public:
    UnreadableBlock(const std::string& path, std::uint64_t at)
    {
        struct stat st
        {
        };
        if (stat(path.c_str(), &st) != 0)
            throw std::runtime_error("no file " + path);
        badDevice = st.st_dev;
        badInode = st.st_ino;
        badBlock = at / kBlockBytes * kBlockBytes;
        badBlockSet = true;
    }
    ~UnreadableBlock() { badBlockSet = false; }
    UnreadableBlock(const UnreadableBlock&) = delete;
    UnreadableBlock& operator=(const UnreadableBlock&) = delete;
};

constexpr unsigned kFrames = 75; // five video chunks of 15, each followed by the burst of its half second
constexpr unsigned kTracks = 2;
constexpr unsigned kSampleBytes = 3;
constexpr unsigned kBurst = CQTStreaming::kAudioBurstFrames;
constexpr std::uint64_t kBurstBytes = std::uint64_t(kBurst) * kSampleBytes;
constexpr std::uint64_t kGroupBytes = kBurstBytes * kTracks;
// The writer's mark after every chunk: a video chunk, each track's burst.
constexpr std::uint64_t kMarkBytes = 20;
constexpr std::uint64_t kGroupSpan = kTracks * (kBurstBytes + kMarkBytes);
constexpr unsigned kDropFrameOneHour = 107892;

std::string stream(int i, const std::string& key)
{
    return "streams.stream." + std::to_string(i) + "." + key;
}

// Where the writer put each frame, each group of sound and each chunk's mark in the crash copy.
struct Layout
{
    std::uint64_t mediaStart = 0;
    std::vector<std::uint64_t> frames; // offsets
    std::vector<std::uint64_t> groups;
    std::vector<std::uint64_t> marks;
    std::uint64_t end = 0; // of the last frame or group
    std::uint64_t size = 0; // of the file, with the padding of the last direct write
};

bool markAt(const Bytes& file, std::uint64_t pos)
{
    return file.size() - pos >= kMarkBytes && file[pos + 3] == kMarkBytes
        && std::equal(file.begin() + std::ptrdiff_t(pos + 4), file.begin() + std::ptrdiff_t(pos + 8), "zmrk");
}

// marked: the chunks are followed by marks (a take's file as written now).
Layout layoutOf(const Bytes& file, const std::vector<Bytes>& frames, bool marked = true)
{
    const std::uint64_t groupSpan = marked ? kGroupSpan : kGroupBytes;
    Layout l;
    // The mdat header is the last 8 bytes before the first frame, which starts with the first frame's bytes.
    std::uint64_t pos = 0;
    for (; pos + 8 <= file.size(); ++pos)
        if (std::equal(frames[0].begin(), frames[0].begin() + 16, file.begin() + std::ptrdiff_t(pos)))
            break;
    l.mediaStart = pos;
    std::size_t f = 0;
    while (pos < file.size()) {
        if (f < frames.size() && pos + 8 <= file.size()
            && std::equal(file.begin() + std::ptrdiff_t(pos), file.begin() + std::ptrdiff_t(pos + 8),
                frames[f].begin())) {
            l.frames.push_back(pos);
            pos += frames[f++].size();
        } else if (marked && markAt(file, pos)) {
            l.marks.push_back(pos);
            pos += kMarkBytes;
        } else if (file.size() - pos >= groupSpan) {
            l.groups.push_back(pos);
            for (unsigned t = 0; marked && t < kTracks; ++t)
                l.marks.push_back(pos + (t + 1) * (kBurstBytes + kMarkBytes) - kMarkBytes);
            pos += groupSpan;
        } else {
            break; // the zeros that pad a direct write to its block
        }
    }
    l.end = pos;
    l.size = file.size();
    return l;
}

// The sound of the first frames pictures.
std::uint64_t soundOf(unsigned frames)
{
    return std::uint64_t(frames) * 48000 * 1001 / 30000;
}

class MovieRecovery : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = std::make_unique<TempDir>();
        input = std::make_unique<MovieInput>();
        MovieInput& in = *input;
        in.frames = makeProResFrames(dir->path(), 256, 144, "30000/1001", kFrames, true, 3);
        in.video = videoRecord(fourcc("apch"), 256, 144, 30000, 1001, 1);
        in.video.reelName = "A001";
        in.audio = audioRecord(fourcc("in24"), true, kSampleBytes, 48000);
        in.audioTracks = kTracks;
        const std::size_t samples = std::size_t(kFrames) * 48000 * 1001 / 30000;
        for (unsigned t = 0; t < kTracks; ++t)
            in.channels.push_back(channelBytes(samples * kSampleBytes, t + 7));
        in.startFrame = kDropFrameOneHour;
        in.dropFrame = true;
        in.crashCopy = dir->file("crashed.mov");
        ASSERT_TRUE(writeMovie(dir->file("finished.mov"), in));
        crashed = std::make_unique<Bytes>(readFile(in.crashCopy));
        layout = std::make_unique<Layout>(layoutOf(*crashed, in.frames));
        finishedMd5 = std::make_unique<std::vector<std::string>>(videoFrameMd5(dir->file("finished.mov")));
    }
    static void TearDownTestSuite()
    {
        dir.reset();
        input.reset();
        crashed.reset();
        layout.reset();
        finishedMd5.reset();
    }

    // The first frames pictures and samples sound samples of each track are those of the finished movie,
    // the timecode is its timecode, and nothing else is in the file's tracks.
    static void expectMovie(const std::string& path, unsigned frames, std::uint64_t samples)
    {
        auto p = probe(path);
        ASSERT_EQ(p[stream(0, "nb_frames")], std::to_string(frames)) << path;
        EXPECT_EQ(p[stream(0, "tags.timecode")], "01:00:00;00");
        EXPECT_EQ(p[stream(1, "tags.reel_name")], "A001");
        const std::vector<std::string> md5 = videoFrameMd5(path);
        EXPECT_TRUE(std::equal(md5.begin(), md5.end(), finishedMd5->begin())) << path;
        if (samples == 0) {
            EXPECT_EQ(p["format.nb_streams"], "4"); // empty sound tracks are still tracks
            return;
        }
        std::string copy = "ffmpeg -v error -y -i '" + path + "'";
        for (unsigned t = 0; t < kTracks; ++t) {
            EXPECT_EQ(p[stream(int(t) + 2, "duration_ts")], std::to_string(samples)) << t;
            copy += " -map 0:a:" + std::to_string(t) + " -c copy -f s24le '"
                + dir->file("track" + std::to_string(t) + ".raw") + "'";
        }
        ASSERT_EQ(run(copy), 0);
        for (unsigned t = 0; t < kTracks; ++t) {
            const Bytes got = readFile(dir->file("track" + std::to_string(t) + ".raw"));
            ASSERT_EQ(got.size(), samples * kSampleBytes);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), input->channels[t].begin())) << "track " << t;
        }
    }

    // Pictures and sound of a recovered movie in step, as ffmpeg decodes them: it decodes the whole movie
    // without a word, every picture is one of the take's (by its checksum), in order, the tracks are one
    // length, and beside each picture is the take's sound at that picture's time, to within two samples
    // (sound zeroed by damage is passed over). Returns how many pictures the movie has.
    static unsigned expectInStep(const std::string& path)
    {
        std::string said;
        EXPECT_EQ(run("ffmpeg -v warning -i '" + path + "' -map 0 -f null - 2>&1", &said), 0);
        EXPECT_EQ(said, "") << path;
        const std::vector<std::string> md5 = videoFrameMd5(path);
        std::vector<unsigned> take; // the take's number of each picture
        for (const std::string& sum : md5) {
            const auto from = finishedMd5->begin() + (take.empty() ? 0 : take.back() + 1);
            const auto it = std::find(from, finishedMd5->end(), sum);
            if (it == finishedMd5->end()) {
                ADD_FAILURE() << path << ": picture " << take.size() << " is none of the take's that follow";
                return unsigned(md5.size());
            }
            take.push_back(unsigned(it - finishedMd5->begin()));
        }
        const std::string raw = dir->file("in-step.raw");
        if (run("ffmpeg -v error -y -i '" + path + "' -map 0:a:0 -c copy -f s24le '" + raw + "'") != 0) {
            ADD_FAILURE() << path << ": no sound";
            return unsigned(md5.size());
        }
        const Bytes got = readFile(raw);
        const Bytes& sent = input->channels[0];
        EXPECT_EQ(got.size(), soundOf(unsigned(md5.size())) * kSampleBytes) << path;
        constexpr std::uint64_t kWindow = 16, kInto = 8;
        for (std::size_t k = 0; k < take.size(); ++k) {
            const std::uint64_t at = (soundOf(unsigned(k)) + kInto) * kSampleBytes;
            const std::uint64_t was = (soundOf(take[k]) + kInto) * kSampleBytes;
            if (at + kWindow * kSampleBytes > got.size())
                break;
            const auto here = got.begin() + std::ptrdiff_t(at);
            if (std::all_of(here, here + std::ptrdiff_t(kWindow * kSampleBytes),
                    [](std::uint8_t b) { return b == 0; }))
                continue;
            bool found = false;
            for (int shift = -2; shift <= 2 && !found; ++shift) {
                const auto there = sent.begin() + std::ptrdiff_t(was) + shift * std::ptrdiff_t(kSampleBytes);
                found = std::equal(here, here + std::ptrdiff_t(kWindow * kSampleBytes), there);
            }
            EXPECT_TRUE(found) << path << ": the sound beside picture " << k << " (the take's " << take[k]
                               << ") is not the take's sound at its time";
        }
        return unsigned(md5.size());
    }

    // The file's bytes from `from` on are still there as they were, but for a tail of zeros cut from its
    // end (the padding after the take's last group).
    static void expectKeptFrom(
        const Bytes& before, const Bytes& after, std::uint64_t from, const CQTRecovery::Report& r)
    {
        const std::uint64_t kept = before.size() - r.droppedBytes;
        ASSERT_GE(kept, layout->end);
        ASSERT_GE(after.size(), kept);
        EXPECT_TRUE(std::equal(before.begin() + std::ptrdiff_t(from), before.begin() + std::ptrdiff_t(kept),
            after.begin() + std::ptrdiff_t(from)));
        EXPECT_TRUE(std::all_of(
            before.begin() + std::ptrdiff_t(kept), before.end(), [](std::uint8_t b) { return b == 0; }));
    }

    static std::unique_ptr<TempDir> dir;
    static std::unique_ptr<MovieInput> input;
    static std::unique_ptr<Bytes> crashed;
    static std::unique_ptr<Layout> layout;
    static std::unique_ptr<std::vector<std::string>> finishedMd5;
};

std::unique_ptr<TempDir> MovieRecovery::dir;
std::unique_ptr<MovieInput> MovieRecovery::input;
std::unique_ptr<Bytes> MovieRecovery::crashed;
std::unique_ptr<Layout> MovieRecovery::layout;
std::unique_ptr<std::vector<std::string>> MovieRecovery::finishedMd5;

TEST_F(MovieRecovery, CrashCopyIsLaidOutAsTheWriterPromises)
{
    ASSERT_EQ(layout->frames.size(), kFrames);
    ASSERT_EQ(layout->groups.size(), 5u);
    // A mark after each video chunk and after each burst of sound.
    EXPECT_EQ(layout->marks.size(), 5u * (1 + kTracks));
    for (unsigned g = 0; g < 5; ++g) {
        EXPECT_EQ(
            layout->groups[g], layout->frames[15 * g + 14] + input->frames[15 * g + 14].size() + kMarkBytes)
            << g;
        EXPECT_TRUE(markAt(*crashed, layout->groups[g] + kBurstBytes)) << g;
    }
    EXPECT_LE(crashed->size() - layout->end, 4096u);
    EXPECT_NE(run("ffprobe -v error '" + input->crashCopy + "' 2>/dev/null"), 0);
}

struct CutCase
{
    const char* name;
    // Where the file ends, from the layout.
    std::uint64_t (*cut)(const Layout&);
    unsigned frames; // whole frames in the file whose chunk's mark follows them
    unsigned groups; // whole groups of sound
    unsigned kept; // the pictures whose sound is all there: the movie
};

std::ostream& operator<<(std::ostream& os, const CutCase& c)
{
    return os << c.name;
}

// 120000 samples hold the sound of 74 pictures, 96000 of 59, 48000 of 29, 24000 of 14.
const CutCase kCuts[] = {
    {"AtTheLastFlush", [](const Layout& l) { return l.size; }, kFrames, 5, 74},
    {"AtTheEndOfTheData", [](const Layout& l) { return l.end; }, kFrames, 5, 74},
    {"InsideTheLastGroupsSecondTrack", [](const Layout& l) { return l.groups[4] + kGroupSpan / 2 + 10; },
        kFrames, 4, 59},
    {"InsideTheLastGroupsFirstTrack", [](const Layout& l) { return l.groups[4] + 3; }, kFrames, 4, 59},
    {"InsideTheLastChunksMark", [](const Layout& l) { return l.groups[4] - 10; }, 60, 4, 59},
    {"InsideTheLastFrame", [](const Layout& l) { return l.groups[4] - kMarkBytes - 100; }, 60, 4, 59},
    {"InsideTheLastFramesHeader", [](const Layout& l) { return l.frames.back() + 5; }, 60, 4, 59},
    {"InsideAFrameAfterTheSecondGroup", [](const Layout& l) { return l.frames[31] + 100; }, 30, 2, 29},
    {"RightAfterTheFirstGroup", [](const Layout& l) { return l.groups[0] + kGroupSpan; }, 15, 1, 14},
};

class MovieRecoveryCut : public MovieRecovery, public ::testing::WithParamInterface<CutCase>
{
};

TEST_P(MovieRecoveryCut, KeepsEveryWholeFrameAndGroup)
{
    const CutCase& c = GetParam();
    const std::string path = dir->file(std::string(c.name) + ".mov");
    const std::uint64_t end = c.cut(*layout);
    writeFile(path, Bytes(crashed->begin(), crashed->begin() + std::ptrdiff_t(end)));

    const CQTRecovery::Report r = CQTRecovery::Recover(path);
    ASSERT_EQ(r.outcome, Outcome::Recovered) << r.message;
    const std::uint64_t sound = soundOf(c.kept);
    EXPECT_EQ(r.videoFrames, c.kept);
    EXPECT_EQ(r.soundFrames, sound);
    EXPECT_EQ(r.audioTracks, kTracks);
    EXPECT_NE(r.message.find(std::to_string(c.frames - c.kept) + " pictures past the sound left out"),
        std::string::npos)
        << r.message;
    expectMovie(path, c.kept, sound);
    // The cut part is gone; a second recovery leaves the movie alone.
    EXPECT_EQ(r.droppedBytes + r.keptBytes + layout->mediaStart, end);
    const Bytes once = readFile(path);
    EXPECT_EQ(CQTRecovery::Recover(path).outcome, Outcome::NotNeeded);
    EXPECT_TRUE(readFile(path) == once);
}

INSTANTIATE_TEST_SUITE_P(Cuts, MovieRecoveryCut, ::testing::ValuesIn(kCuts),
    [](const auto& info) { return std::string(info.param.name); });

struct UntouchedCase
{
    const char* name;
    Outcome outcome;
    // The file, from the crash copy and the finished movie.
    Bytes (*make)(const Bytes& crashed, const Bytes& finished, const Layout&);
};

std::ostream& operator<<(std::ostream& os, const UntouchedCase& c)
{
    return os << c.name;
}

// The crash copy with a field of its layout record set: at offset `at` of the record, `bytes` wide.
Bytes withRecordField(const Bytes& crashed, std::size_t at, unsigned bytes, std::uint32_t value)
{
    constexpr std::size_t kRecordAt = 28; // ftyp, then the reserve's header
    Bytes b = crashed;
    if (b.size() < kRecordAt + at + bytes)
        return b;
    for (unsigned i = 0; i < bytes; ++i)
        b[kRecordAt + at + i] = std::uint8_t(value >> (8 * (bytes - 1 - i)));
    return b;
}

// Offsets in the record: the track count, the picture size and rate, the channels of a track (after the
// codec name and the reel name "A001").
constexpr std::size_t kTracksAt = 26, kWidthAt = 32, kHeightAt = 36, kDurationAt = 50, kScaleAt = 54;
std::size_t channelsAt(const Bytes& crashed)
{
    return 70 + 1 + crashed[28 + 70] + 1 + 4 + 4;
}

const UntouchedCase kUntouched[] = {
    {"FinishedMovie", Outcome::NotNeeded, [](const Bytes&, const Bytes& f, const Layout&) { return f; }},
    {"NoWholeFrame", Outcome::Unrecoverable,
        [](const Bytes& c, const Bytes&, const Layout& l) {
            return Bytes(c.begin(), c.begin() + std::ptrdiff_t(l.frames[0] + 1000));
        }},
    {"OnlyTheHeader", Outcome::Unrecoverable,
        [](const Bytes& c, const Bytes&, const Layout& l) {
            return Bytes(c.begin(), c.begin() + std::ptrdiff_t(l.mediaStart));
        }},
    {"NoLayoutRecord", Outcome::Unrecoverable,
        [](const Bytes& c, const Bytes&, const Layout&) {
            Bytes b = c;
            std::fill(b.begin() + 28, b.begin() + 40, 0); // the record's header and version
            return b;
        }},
    {"DamagedLayoutRecord", Outcome::Unrecoverable,
        [](const Bytes& c, const Bytes&, const Layout&) {
            Bytes b = c;
            b[28 + 2] = 0xFF; // the record's size past the bytes read for it
            b[28 + 3] = 0xFF;
            return b;
        }},
    // No whole group of sound: no picture has its sound.
    {"PicturesBeforeTheFirstSound", Outcome::Unrecoverable,
        [](const Bytes& c, const Bytes&, const Layout& l) {
            return Bytes(c.begin(), c.begin() + std::ptrdiff_t(l.groups[0] + 1000));
        }},
    {"OnePictureNoSound", Outcome::Unrecoverable,
        [](const Bytes& c, const Bytes&, const Layout& l) {
            return Bytes(c.begin(), c.begin() + std::ptrdiff_t(l.frames[1]));
        }},
    // Layout records no recording has.
    {"FrameDurationOfFourBillion", Outcome::Unrecoverable,
        [](const Bytes& c, const Bytes&, const Layout&) {
            return withRecordField(withRecordField(c, kDurationAt, 4, 0xFFFFFFFF), kScaleAt, 4, 1);
        }},
    {"PicturesOf65535Squared", Outcome::Unrecoverable,
        [](const Bytes& c, const Bytes&, const Layout&) {
            return withRecordField(withRecordField(c, kWidthAt, 4, 65535), kHeightAt, 4, 65535);
        }},
    {"SixteenTracksOfSixteenChannels", Outcome::Unrecoverable,
        [](const Bytes& c, const Bytes&, const Layout&) {
            return withRecordField(withRecordField(c, kTracksAt, 2, 16), channelsAt(c), 2, 16);
        }},
    // Track counts the data does not follow from its first picture on.
    {"EightTracks", Outcome::Unrecoverable,
        [](const Bytes& c, const Bytes&, const Layout&) { return withRecordField(c, kTracksAt, 2, 8); }},
    // The head of a take, then pictures smaller than any ProRes picture of its size.
    {"ForgedTinyPictures", Outcome::Unrecoverable,
        [](const Bytes& c, const Bytes&, const Layout& l) {
            Bytes b(c.begin(), c.begin() + std::ptrdiff_t(l.mediaStart));
            const std::uint8_t tiny[22] = {0, 0, 0, 22, 'i', 'c', 'p', 'f', 0, 13};
            for (int i = 0; i < 20000; ++i)
                b.insert(b.end(), std::begin(tiny), std::end(tiny));
            return b;
        }},
    {"NotAMovie", Outcome::NotNeeded,
        [](const Bytes& c, const Bytes&, const Layout&) { return Bytes(c.begin() + 4, c.end()); }},
    {"Empty", Outcome::NotNeeded, [](const Bytes&, const Bytes&, const Layout&) { return Bytes(); }},
};

class MovieRecoveryUntouched : public MovieRecovery, public ::testing::WithParamInterface<UntouchedCase>
{
};

TEST_P(MovieRecoveryUntouched, LeavesTheFileAsItIs)
{
    const UntouchedCase& c = GetParam();
    const std::string path = dir->file(std::string(c.name) + ".mov");
    const Bytes before = c.make(*crashed, readFile(dir->file("finished.mov")), *layout);
    writeFile(path, before);
    const CQTRecovery::Report r = CQTRecovery::Recover(path);
    EXPECT_EQ(r.outcome, c.outcome) << r.message;
    EXPECT_EQ(r.message.empty(), c.outcome == Outcome::NotNeeded) << r.message;
    EXPECT_TRUE(readFile(path) == before);
}

INSTANTIATE_TEST_SUITE_P(Files, MovieRecoveryUntouched, ::testing::ValuesIn(kUntouched),
    [](const auto& info) { return std::string(info.param.name); });

// Where the data stops following its layout record for good (blocks of an older file, random bytes, a
// medium that reuses blocks or tore a write), the head before it is the movie and the rest stays in the
// file as it was, outside the index. Damage that more of the take's marked chunks follow costs the chunk
// it lands in: the walk goes on after it.
struct DamagedCase
{
    const char* name;
    std::uint64_t (*from)(const Layout&); // where the damage starts
    void (*damage)(Bytes& file, std::uint64_t from);
    unsigned kept;
};

std::ostream& operator<<(std::ostream& os, const DamagedCase& c)
{
    return os << c.name;
}

void staleTail(Bytes& b, std::uint64_t from)
{
    movtest::staleTail(b, std::size_t(from), 12345);
}

void randomTail(Bytes& b, std::uint64_t from)
{
    movtest::randomTail(b, std::size_t(from));
}

void damageEight(Bytes& b, std::uint64_t from)
{
    std::fill(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + 8), 0x5A);
}

// Three groups hold the sound of 44 pictures, two of 29, one of 14. The chunk the damage is in is not
// kept (its mark is damaged or missing), nor a group one of whose bursts it is, nor the pictures whose
// sound that group holds. Without the third chunk's 15 pictures (30 to 44), 59 of the 74 are kept; without
// the third group's second burst as well, the pictures whose sound it holds (29 to 44) go: 58.
const DamagedCase kDamaged[] = {
    {"StaleTailInsideAFrame", [](const Layout& l) { return l.frames[45] + 1000; }, staleTail, 44},
    {"RandomTailInsideAFrame", [](const Layout& l) { return l.frames[45] + 1000; }, randomTail, 44},
    {"RandomTailInsideAPictureHeader", [](const Layout& l) { return l.frames[45] + 100; }, randomTail, 44},
    {"RandomTailInsideAGroup", [](const Layout& l) { return l.groups[2] + 1000; }, randomTail, 29},
    {"DamagedFrameHeader", [](const Layout& l) { return l.frames[30] + 4; }, damageEight, 59},
    {"DamagedMark", [](const Layout& l) { return l.groups[2] - kMarkBytes + 12; }, damageEight, 59},
    {"DamagedMarkBeforeAPicture", [](const Layout& l) { return l.frames[45] - kMarkBytes + 12; }, damageEight,
        58},
};

class MovieRecoveryDamaged : public MovieRecovery, public ::testing::WithParamInterface<DamagedCase>
{
};

TEST_P(MovieRecoveryDamaged, KeepsTheHeadThatChecksOut)
{
    const DamagedCase& c = GetParam();
    const std::string path = dir->file(std::string(c.name) + ".mov");
    Bytes before = *crashed;
    const std::uint64_t from = c.from(*layout);
    c.damage(before, from);
    writeFile(path, before);
    const CQTRecovery::Report r = CQTRecovery::Recover(path);
    ASSERT_EQ(r.outcome, Outcome::Recovered) << r.message;
    EXPECT_EQ(r.videoFrames, c.kept) << r.message;
    EXPECT_EQ(expectInStep(path), c.kept);
    expectKeptFrom(before, readFile(path), from, r);
    const Bytes after = readFile(path);
    EXPECT_EQ(CQTRecovery::Recover(path).outcome, Outcome::NotNeeded);
    EXPECT_TRUE(readFile(path) == after);
}

INSTANTIATE_TEST_SUITE_P(Tails, MovieRecoveryDamaged, ::testing::ValuesIn(kDamaged),
    [](const auto& info) { return std::string(info.param.name); });

// A block the medium cannot read (EIO), or a block of zeros, with more of the take after it is damage,
// never the end of the take: nothing of the take from it on is cut or rewritten, and the movie is what
// checks out around it, in step. Where the pictures of the damaged chunk cannot be counted (the size of
// the picture in the block is gone), the head before it is the movie. An unreadable burst of sound is
// left out; a zeroed one is silence. The block with the first picture of the fourth chunk also holds the
// mark of the third group's last burst: that group is not whole.
TEST_F(MovieRecovery, AnUnreadableOrZeroedBlockIsNeverTheEnd)
{
    const struct
    {
        const char* name;
        std::uint64_t at;
        bool zeros; // else unreadable
        unsigned kept;
    } cases[] = {
        {"unreadable picture header", layout->frames[50], false, 44},
        {"unreadable chunk's first picture header", layout->frames[45], false, 29},
        {"unreadable mark before a burst", layout->groups[2] - kMarkBytes, false, 58},
        {"unreadable picture data", layout->frames[45] + 6000, false, 74},
        {"unreadable burst", layout->groups[2] + 30000, false, 74},
        {"zeroed picture header", layout->frames[50], true, 44},
        {"zeroed chunk's first picture header", layout->frames[45], true, 29},
        {"zeroed mark before a burst", layout->groups[2] - kMarkBytes, true, 59},
    };
    ASSERT_GT(input->frames[44].size(), 2 * kBlockBytes); // the block stays inside one picture's data
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir->file("bad-block.mov");
        Bytes before = *crashed;
        const std::uint64_t block = c.at / kBlockBytes * kBlockBytes;
        if (c.zeros)
            std::fill(before.begin() + std::ptrdiff_t(block),
                before.begin() + std::ptrdiff_t(block + kBlockBytes), 0);
        writeFile(path, before);
        CQTRecovery::Report r;
        {
            std::unique_ptr<UnreadableBlock> bad;
            if (!c.zeros)
                bad = std::make_unique<UnreadableBlock>(path, c.at);
            r = CQTRecovery::Recover(path);
        }
        ASSERT_EQ(r.outcome, Outcome::Recovered) << r.message;
        EXPECT_EQ(r.videoFrames, c.kept) << r.message;
        EXPECT_EQ(expectInStep(path), c.kept);
        expectKeptFrom(before, readFile(path), block, r);
        EXPECT_EQ(CQTRecovery::Recover(path).outcome, Outcome::NotNeeded);
    }
}

TEST_F(MovieRecovery, UnwrittenBlocksBeforeMoreOfTheTakeAreDamage)
{
    // Blocks never written (writes still in flight when the writer died) up to the third chunk's first
    // frame, then more of the take: damage, whose pictures cannot be counted. From that frame on: the first
    // two chunks and their sound are the movie. From inside the second group on: that group is not whole,
    // and the first chunk's sound holds 14 pictures. Nothing is cut.
    const struct
    {
        const char* name;
        std::uint64_t from;
        unsigned kept;
    } cases[] = {
        {"at a frame", layout->frames[30], 29},
        {"inside a group", (layout->groups[1] + 5000) / 4096 * 4096, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir->file("hole.mov");
        Bytes b = *crashed;
        const std::uint64_t to = (layout->frames[30] + 12 + 4095) / 4096 * 4096;
        std::fill(b.begin() + std::ptrdiff_t(c.from), b.begin() + std::ptrdiff_t(to), 0);
        writeFile(path, b);
        const CQTRecovery::Report r = CQTRecovery::Recover(path);
        ASSERT_EQ(r.outcome, Outcome::Recovered) << r.message;
        EXPECT_EQ(r.videoFrames, c.kept);
        EXPECT_EQ(r.soundFrames, soundOf(c.kept));
        expectMovie(path, c.kept, soundOf(c.kept));
        const Bytes after = readFile(path);
        ASSERT_GE(after.size(), b.size());
        EXPECT_TRUE(
            std::equal(b.begin() + std::ptrdiff_t(c.from), b.end(), after.begin() + std::ptrdiff_t(c.from)));
    }
}

// The crash copy as a writer without chunk marks left it: the marks taken out, a record of version 1.
Bytes unmarked(const Bytes& file, const Layout& l)
{
    Bytes b;
    std::uint64_t from = 0;
    for (const std::uint64_t mark : l.marks) {
        b.insert(b.end(), file.begin() + std::ptrdiff_t(from), file.begin() + std::ptrdiff_t(mark));
        from = mark + kMarkBytes;
    }
    b.insert(b.end(), file.begin() + std::ptrdiff_t(from), file.end());
    b[28 + 8 + 3] = 1;
    return b;
}

// A file that ends with its last group, or in the padding after it, whose last blocks were never written:
// that group is no sound, with chunk marks or without.
TEST_F(MovieRecovery, UnwrittenBlocksAtTheEndOfTheFileAreNoSound)
{
    const Bytes legacy = unmarked(*crashed, *layout);
    for (const bool marked : {true, false}) {
        const Bytes& file = marked ? *crashed : legacy;
        const Layout l = layoutOf(file, input->frames, marked);
        const std::uint64_t groupEnd = l.groups[4] + (marked ? kGroupSpan : kGroupBytes);
        for (const std::uint64_t end : {groupEnd, l.size}) {
            SCOPED_TRACE(testing::Message() << (marked ? "marked, " : "unmarked, ") << end);
            const std::string path = dir->file("zeros.mov");
            Bytes b(file.begin(), file.begin() + std::ptrdiff_t(end));
            // The second track's last blocks of the group.
            std::fill(b.begin() + std::ptrdiff_t((groupEnd - 10000) / 4096 * 4096),
                b.begin() + std::ptrdiff_t(groupEnd), 0);
            writeFile(path, b);
            const CQTRecovery::Report r = CQTRecovery::Recover(path);
            ASSERT_EQ(r.outcome, Outcome::Recovered) << r.message;
            EXPECT_EQ(r.videoFrames, 59u);
            expectMovie(path, 59, soundOf(59));
        }
    }
}

// A take written before chunk marks recovers by the walk of its shapes and lengths alone.
TEST_F(MovieRecovery, TakeWithoutChunkMarksRecoversByItsLayout)
{
    const Bytes legacy = unmarked(*crashed, *layout);
    const Layout l = layoutOf(legacy, input->frames, false);
    ASSERT_EQ(l.frames.size(), kFrames);
    ASSERT_EQ(l.groups.size(), 5u);
    const struct
    {
        const char* name;
        std::uint64_t end;
        std::uint64_t damagedFrom; // 0: none
        bool unreadable; // the block at damagedFrom cannot be read, rather than damaged
        unsigned kept;
    } cases[] = {
        {"whole", l.size, 0, false, 74},
        {"cut inside the last frame", l.groups[4] - 100, 0, false, 59},
        // The frame before a damaged one is not shown to end where its size says.
        {"damaged frame header", l.size, l.frames[30] + 4, false, 14},
        // An unreadable block is no sound, nor the end of the take: nothing from it on is cut.
        {"unreadable frame header", l.size, l.frames[30], true, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b(legacy.begin(), legacy.begin() + std::ptrdiff_t(c.end));
        if (c.damagedFrom && !c.unreadable)
            damageEight(b, c.damagedFrom);
        const std::string path = dir->file("legacy.mov");
        writeFile(path, b);
        CQTRecovery::Report r;
        {
            std::unique_ptr<UnreadableBlock> bad;
            if (c.unreadable)
                bad = std::make_unique<UnreadableBlock>(path, c.damagedFrom);
            r = CQTRecovery::Recover(path);
        }
        ASSERT_EQ(r.outcome, Outcome::Recovered) << r.message;
        EXPECT_EQ(r.videoFrames, c.kept);
        expectMovie(path, c.kept, soundOf(c.kept));
        if (c.damagedFrom) {
            const Bytes after = readFile(path);
            ASSERT_GE(after.size(), b.size());
            EXPECT_TRUE(std::equal(b.begin() + std::ptrdiff_t(c.damagedFrom / kBlockBytes * kBlockBytes),
                b.end(), after.begin() + std::ptrdiff_t(c.damagedFrom / kBlockBytes * kBlockBytes)));
        }
    }
}

// An older take of the same format in the blocks from an offset both takes share on (a medium that
// handed back the older take's blocks before the new data reached them): nothing of it is in the movie.
TEST_F(MovieRecovery, AnotherTakesBytesAreNotIndexed)
{
    MovieInput older = *input;
    for (unsigned t = 0; t < kTracks; ++t)
        older.channels[t] = channelBytes(input->channels[t].size(), t + 70);
    older.crashCopy = dir->file("older-crashed.mov");
    ASSERT_TRUE(writeMovie(dir->file("older.mov"), older));
    const Bytes old = readFile(older.crashCopy);
    ASSERT_EQ(old.size(), crashed->size());
    const struct
    {
        const char* name;
        std::uint64_t from;
        unsigned kept;
    } cases[] = {
        {"from a picture", layout->frames[46], 44},
        {"from a chunk's mark", layout->groups[2] - kMarkBytes, 29},
        {"from a group", layout->groups[2], 29},
        {"from a group's second burst", layout->groups[2] + kGroupSpan / 2, 29},
        {"from a picture of the last chunk", layout->frames[61], 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = *crashed;
        std::copy(old.begin() + std::ptrdiff_t(c.from), old.end(), b.begin() + std::ptrdiff_t(c.from));
        const std::string path = dir->file("spliced.mov");
        writeFile(path, b);
        const CQTRecovery::Report r = CQTRecovery::Recover(path);
        ASSERT_EQ(r.outcome, Outcome::Recovered) << r.message;
        EXPECT_EQ(r.videoFrames, c.kept);
        expectMovie(path, c.kept, soundOf(c.kept));
        // The older take's bytes stay in the file, outside the index.
        const Bytes after = readFile(path);
        ASSERT_GE(after.size(), b.size());
        EXPECT_TRUE(
            std::equal(b.begin() + std::ptrdiff_t(c.from), b.end(), after.begin() + std::ptrdiff_t(c.from)));
    }
}

// A power cut during Close leaves on the medium any part of what Close wrote since its last sync: the
// file is then the finished movie, or a take the recovery finishes: with the index Close synced where it
// is whole, with every picture and sample; else by a walk of the data.
TEST_F(MovieRecovery, CloseCutByAPowerCutLeavesAMovie)
{
    MovieInput in = *input;
    in.crashCopy.clear();
    in.closeCopy = dir->file("close-before.mov");
    const std::string finishedPath = dir->file("close-after.mov");
    ASSERT_TRUE(writeMovie(finishedPath, in));
    const Bytes before = readFile(in.closeCopy);
    const Bytes finished = readFile(finishedPath);
    // What Close writes into the head: the index after the layout record, then the reserve's size (which
    // brings the index in) and the mdat's.
    const auto word = [&](std::size_t at) {
        return std::size_t(finished[at]) << 24 | std::size_t(finished[at + 1]) << 16
            | std::size_t(finished[at + 2]) << 8 | finished[at + 3];
    };
    const std::size_t indexAt = 28 + word(28);
    ASSERT_LT(indexAt, layout->mediaStart);
    const std::size_t indexEnd = std::min<std::size_t>(indexAt + word(indexAt) + 8, layout->mediaStart - 16);
    struct Part
    {
        std::size_t from, to;
    };
    const Part reserveSize {20, 24}, mdatSize {layout->mediaStart - 16, layout->mediaStart};
    const Part wholeIndex {indexAt, indexEnd}, indexHead {indexAt, indexAt + 512};
    const struct
    {
        const char* name;
        std::vector<Part> written;
        bool indexed; // the index is whole
    } cases[] = {
        {"nothing of the head", {}, false},
        {"part of the index", {indexHead}, false},
        {"the index", {wholeIndex}, true},
        {"the index and the reserve's size", {wholeIndex, reserveSize}, true},
        {"the index and the mdat's size", {wholeIndex, mdatSize}, true},
        {"all", {wholeIndex, reserveSize, mdatSize}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = finished;
        std::copy(before.begin(), before.begin() + std::ptrdiff_t(layout->mediaStart), b.begin());
        for (const Part& p : c.written)
            std::copy(finished.begin() + std::ptrdiff_t(p.from), finished.begin() + std::ptrdiff_t(p.to),
                b.begin() + std::ptrdiff_t(p.from));
        const std::string path = dir->file("torn.mov");
        // The take as the power cut left it, at its time.
        const auto writeTake = [&] {
            writeFile(path, b);
            const struct timespec times[2] = {{1000, 0}, {2000, 5}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        };
        writeTake();
        const CQTRecovery::Report r = CQTRecovery::Recover(path);
        if (r.outcome == Outcome::NotNeeded) {
            EXPECT_TRUE(b == finished);
            continue;
        }
        ASSERT_EQ(r.outcome, Outcome::Recovered) << r.message;
        const unsigned frames = c.indexed ? kFrames : 74;
        const std::uint64_t sound = c.indexed ? input->channels[0].size() / kSampleBytes : soundOf(74);
        EXPECT_EQ(r.videoFrames, frames);
        expectMovie(path, frames, sound);
        EXPECT_EQ(CQTRecovery::Recover(path).outcome, Outcome::NotNeeded);
        // Stopped after any of its steps, the recovery ends in the same file at the next scan.
        const Bytes whole = readFile(path);
        for (int steps = 1;; ++steps) {
            SCOPED_TRACE(steps);
            writeTake();
            CQTRecovery::Options stop;
            stop.stopAfterSteps = steps;
            if (CQTRecovery::Recover(path, stop).outcome == Outcome::Recovered)
                break;
            const Outcome next = CQTRecovery::Recover(path).outcome;
            EXPECT_TRUE(next == Outcome::Recovered || next == Outcome::NotNeeded);
            EXPECT_TRUE(readFile(path) == whole);
        }
    }
}

TEST_F(MovieRecovery, IndexAfterTheDataWhenTheReserveIsTooSmall)
{
    // A 1 KiB reserve holds the layout record but not the index of 75 frames.
    const std::string finished = dir->file("small-finished.mov");
    const std::string path = dir->file("small.mov");
    MovieInput in = *input;
    in.preallocate = 1;
    in.crashCopy = path;
    ASSERT_TRUE(writeMovie(finished, in));
    const CQTRecovery::Report r = CQTRecovery::Recover(path);
    ASSERT_EQ(r.outcome, Outcome::Recovered) << r.message;
    EXPECT_EQ(r.videoFrames, 74u);
    expectMovie(path, 74, soundOf(74));
    std::vector<std::string> order;
    for (const TopAtom& a : topLevelAtoms(path))
        order.push_back(a.type);
    EXPECT_EQ(order, (std::vector<std::string> {"ftyp", "free", "mdat", "moov", "free"}));
}

// Recovery cut short at its last step is done again, to the same file.
TEST_F(MovieRecovery, RecoveryCutShortIsDoneAgain)
{
    for (const unsigned preallocate : {480u, 1u}) {
        SCOPED_TRACE(preallocate);
        MovieInput in = *input;
        in.preallocate = preallocate;
        const std::string path = dir->file("again.mov");
        std::filesystem::remove(path);
        in.crashCopy = path;
        ASSERT_TRUE(writeMovie(dir->file("again-finished.mov"), in));
        std::filesystem::remove(dir->file("again-finished.mov"));
        const Bytes unfinished = readFile(path);
        ASSERT_EQ(CQTRecovery::Recover(path).outcome, Outcome::Recovered);
        const Bytes recovered = readFile(path);

        // Everything written but the step that brings the index in: the reserve's old size and the
        // unsized mdat.
        Bytes cut = recovered;
        std::copy(unfinished.begin() + 20, unfinished.begin() + 24, cut.begin() + 20);
        const std::size_t mdat = std::size_t(layout->mediaStart);
        const std::size_t mdatHere = preallocate == 1 ? 1024 : mdat;
        std::copy(unfinished.begin() + std::ptrdiff_t(mdatHere - 16),
            unfinished.begin() + std::ptrdiff_t(mdatHere), cut.begin() + std::ptrdiff_t(mdatHere - 16));
        writeFile(path, cut);
        ASSERT_EQ(CQTRecovery::Recover(path).outcome, Outcome::Recovered);
        EXPECT_TRUE(readFile(path) == recovered);
    }
}

// A recovery stopped after any of its write steps, as a kill would stop it, ends at the next scan in the
// same file as one never stopped: the index in the reserve or after the data, with a tail to cut or not.
TEST_F(MovieRecovery, RecoveryStoppedAtAnyStepEndsInTheSameFile)
{
    for (const unsigned preallocate : {480u, 1u}) {
        MovieInput in = *input;
        in.preallocate = preallocate;
        const std::string path = dir->file("steps.mov");
        std::filesystem::remove(path);
        in.crashCopy = path;
        ASSERT_TRUE(writeMovie(dir->file("steps-finished.mov"), in));
        std::filesystem::remove(dir->file("steps-finished.mov"));
        const Bytes unfinished = readFile(path);
        const Layout l = layoutOf(unfinished, in.frames);
        // At its last flush, cut inside a group, with a random tail left outside the index, and with a
        // damaged mark walked over.
        Bytes damaged = unfinished;
        randomTail(damaged, l.frames[45] + 100);
        Bytes gap = unfinished;
        damageEight(gap, l.groups[2] - kMarkBytes + 12);
        const Bytes starts[] = {unfinished,
            Bytes(unfinished.begin(), unfinished.begin() + std::ptrdiff_t(l.groups[4] + 3)), damaged, gap};
        for (const Bytes& start : starts) {
            const std::size_t size = start.size();
            // The take as it was last written, at its time.
            const auto writeTake = [&] {
                writeFile(path, start);
                const struct timespec times[2] = {{1000, 0}, {2000, 5}};
                ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            };
            writeTake();
            ASSERT_EQ(CQTRecovery::Recover(path).outcome, Outcome::Recovered);
            const Bytes whole = readFile(path);
            for (int steps = 1;; ++steps) {
                SCOPED_TRACE(testing::Message() << preallocate << " KiB reserve, " << size
                                                << " bytes, stopped after " << steps << " steps");
                writeTake();
                CQTRecovery::Options stop;
                stop.stopAfterSteps = steps;
                const Outcome first = CQTRecovery::Recover(path, stop).outcome;
                if (first == Outcome::Recovered)
                    break; // fewer steps than that
                ASSERT_EQ(first, Outcome::Failed);
                const Outcome next = CQTRecovery::Recover(path).outcome; // none left after the last step
                EXPECT_TRUE(next == Outcome::Recovered || next == Outcome::NotNeeded);
                EXPECT_TRUE(readFile(path) == whole);
                struct stat st
                {
                };
                ASSERT_EQ(stat(path.c_str(), &st), 0);
                EXPECT_EQ(st.st_mtim.tv_sec, 2000);
                EXPECT_EQ(st.st_mtim.tv_nsec, 5);
                EXPECT_EQ(CQTRecovery::Recover(path).outcome, Outcome::NotNeeded);
            }
        }
    }
}

TEST_F(MovieRecovery, MovieBeingWrittenIsLeftAlone)
{
    const std::string path = dir->file("writing.mov");
    CQTStreaming s;
    s.SetNumberOfVideoTracks(1);
    s.SetNumberOfAudioTracks(0);
    s.SetNumberOfTimecodeTracks(1);
    ASSERT_TRUE(s.CreateTracks());
    s.SetConfiguration(input->video);
    s.SetConfiguration(input->audio);
    ASSERT_TRUE(s.WriteAtoms(path, 480, 2));
    // A flush before the first frame (the recorder waits for it) sends the reserve to the file: the
    // timecode is then written there.
    s.FlushToDisk();
    s.SetStartingTimecode(kDropFrameOneHour);
    s.SetDropFrameFlag(true);
    for (unsigned i = 0; i < 3; ++i)
        ASSERT_TRUE(s.WriteVideoFrameToChunk(
            0, const_cast<std::uint8_t*>(input->frames[i].data()), unsigned(input->frames[i].size())));
    s.FlushToDisk();
    const Bytes before = readFile(path);
    EXPECT_EQ(CQTRecovery::Recover(path).outcome, Outcome::InUse);
    EXPECT_TRUE(readFile(path) == before);

    // The same file once its writer is gone (the copy a killed writer leaves): no sound tracks at all.
    const std::string copy = dir->file("writing-copy.mov");
    writeFile(copy, before);
    const CQTRecovery::Report r = CQTRecovery::Recover(copy);
    ASSERT_EQ(r.outcome, Outcome::Recovered) << r.message;
    EXPECT_EQ(r.videoFrames, 3u);
    auto p = probe(copy);
    EXPECT_EQ(p["format.nb_streams"], "2");
    EXPECT_EQ(p[stream(0, "nb_frames")], "3");
    EXPECT_EQ(p[stream(0, "tags.timecode")], "01:00:00;00");
    s.Close();
    EXPECT_EQ(CQTRecovery::Recover(path).outcome, Outcome::NotNeeded);
}

} // namespace
