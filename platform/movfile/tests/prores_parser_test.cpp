// CProResParser on interlaced ProRes frames made by ffmpeg; the paired frame is decoded by ffmpeg.
#include "movietestsupport.h"

#include "movfile/cproresparser.h"
#include "movfile/qtfourcc.h"

#include <gtest/gtest.h>

using namespace movtest;

namespace {

// Both are even, so chroma rows have exactly 160 samples and each field has 120 rows.
constexpr int kWidth = 320, kHeight = 240;

// Decodes the frames through a movie of our own into yuv422p10le pictures.
std::vector<Bytes> decode(const TempDir& dir, const std::vector<Bytes>& frames)
{
    MovieInput in;
    in.video = videoRecord(movfile::fourcc("apch"), kWidth, kHeight, 30000, 1001, 1);
    in.frames = frames;
    in.timecode = false;
    const std::string mov = dir.file("pair.mov"), raw = dir.file("pair.yuv");
    if (!writeMovie(mov, in)
        || run("ffmpeg -v error -y -i '" + mov + "' -f rawvideo -pix_fmt yuv422p10le '" + raw + "'") != 0)
        throw std::runtime_error("decoding failed");
    Bytes all = readFile(raw);
    // 4:2:2 has two samples per pixel, and 10-bit samples take two bytes each: 320 * 240 * 2 * 2 =
    // 307200 bytes.
    const std::size_t picture = std::size_t(kWidth) * kHeight * 2 * 2;
    std::vector<Bytes> pictures;
    // An incomplete picture at the end is dropped, so callers check how many came back.
    for (std::size_t i = 0; i + picture <= all.size(); i += picture)
        pictures.emplace_back(all.begin() + std::ptrdiff_t(i), all.begin() + std::ptrdiff_t(i + picture));
    return pictures;
}

// Rows of one field (0: top, 1: bottom) of every plane.
Bytes field(const Bytes& picture, int parity)
{
    Bytes rows;
    std::size_t at = 0;
    for (int plane = 0; plane < 3; ++plane) {
        // A row is 640 bytes in luma and 320 in each chroma plane. 4:2:2 halves the width only, so
        // every plane has kHeight rows.
        const std::size_t stride = std::size_t(plane ? kWidth / 2 : kWidth) * 2;
        for (int y = 0; y < kHeight; ++y) {
            if (y % 2 == parity)
                rows.insert(rows.end(), picture.begin() + std::ptrdiff_t(at),
                    picture.begin() + std::ptrdiff_t(at + stride));
            at += stride;
        }
    }
    return rows;
}

class ProResFields : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // DamagedFrames inherits this, so it runs once for each of the two suites, with a new
        // directory and new frames each time. The tests of a suite share the frames and work on
        // copies when they change bytes.
        dir = new TempDir;
        frames = makeProResFrames(dir->path(), kWidth, kHeight, "30000/1001", 2, true, 3);
    }
    static void TearDownTestSuite() { delete dir; }

    static TempDir* dir;
    static std::vector<Bytes> frames;
};

TempDir* ProResFields::dir = nullptr;
std::vector<Bytes> ProResFields::frames;

TEST_F(ProResFields, CoalescedFrameDecodesToTheTwoFields)
{
    CProResParser parser;
    parser.Initialize();
    ASSERT_TRUE(parser.GetSecondField(frames[0].data(), unsigned(frames[0].size())));
    // Frame 1 is followed by room for all of frame 0, more than the one field that is to be added
    // from it.
    Bytes buf = frames[1];
    buf.resize(buf.size() + frames[0].size());
    const unsigned n = parser.Coalesce(buf.data(), unsigned(frames[1].size()), unsigned(buf.size()));
    ASSERT_GT(n, 0u);
    buf.resize(n);

    auto pictures = decode(*dir, {frames[0], frames[1], buf});
    ASSERT_EQ(pictures.size(), 3u);
    // The frames are coded top field first, so the second field kept from frame 0 is its bottom
    // one: the result has the top rows of frame 1 and the bottom rows of frame 0.
    EXPECT_TRUE(field(pictures[2], 0) == field(pictures[1], 0));
    EXPECT_TRUE(field(pictures[2], 1) == field(pictures[0], 1));
    // If they were equal, a Coalesce that left frame 1 as it was would pass the two checks above.
    EXPECT_FALSE(field(pictures[0], 1) == field(pictures[1], 1)); // the fields do differ
}

TEST_F(ProResFields, TooSmallACapacityWritesNothing)
{
    CProResParser parser;
    parser.Initialize();
    ASSERT_TRUE(parser.GetSecondField(frames[0].data(), unsigned(frames[0].size())));
    // The exact room the result needs, less one byte.
    CProResParser probe;
    // A second parser measures the size, because a call to Coalesce uses up the kept field and the
    // parser under test still needs its own.
    probe.Initialize();
    probe.GetSecondField(frames[0].data(), unsigned(frames[0].size()));
    Bytes big = frames[1];
    big.resize(big.size() * 3);
    const unsigned needed = probe.Coalesce(big.data(), unsigned(frames[1].size()), unsigned(big.size()));
    ASSERT_GT(needed, 0u);

    Bytes buf = frames[1];
    // The added room is filled with 0xEE so that a write there shows in the comparison.
    buf.resize(needed - 1, 0xEE);
    const Bytes before = buf;
    EXPECT_EQ(parser.Coalesce(buf.data(), unsigned(frames[1].size()), needed - 1), 0u);
    EXPECT_TRUE(buf == before);
    // The kept field went with that call.
    buf.resize(needed * 2);
    // There is ample room this time, so the 0 comes from the missing field and not from the
    // capacity.
    EXPECT_EQ(parser.Coalesce(buf.data(), unsigned(frames[1].size()), unsigned(buf.size())), 0u);
}

TEST_F(ProResFields, NothingKeptOrNotInterlaced)
{
    CProResParser parser;
    parser.Initialize();
    Bytes buf = frames[1];
    buf.resize(buf.size() * 2);
    EXPECT_EQ(parser.Coalesce(buf.data(), unsigned(frames[1].size()), unsigned(buf.size())), 0u);

    // This overwrites the ffmpeg files in the shared directory; the interlaced frames are already
    // in memory and stay as they are.
    auto progressive = makeProResFrames(dir->path(), kWidth, kHeight, "25", 1, false, 3);
    EXPECT_FALSE(parser.GetSecondField(progressive[0].data(), unsigned(progressive[0].size())));
    // With a field kept and room to spare, the refusal below can only be due to the progressive
    // frame.
    ASSERT_TRUE(parser.GetSecondField(frames[0].data(), unsigned(frames[0].size())));
    Bytes p = progressive[0];
    p.resize(p.size() * 2);
    const Bytes before = p;
    EXPECT_EQ(parser.Coalesce(p.data(), unsigned(progressive[0].size()), unsigned(p.size())), 0u);
    EXPECT_TRUE(p == before);
}

struct Damage
{
    // Becomes part of the test's name, so only letters and digits are allowed.
    const char* name;
    std::size_t at; // byte to change, counted from the end when fromEnd
    bool fromEnd;
    std::uint8_t value;
    int shorten; // bytes cut off the size handed over
};

// The parameter interface is added to ProResFields so that the damaged frames start from the same
// good ones.
class DamagedFrames : public ProResFields, public testing::WithParamInterface<Damage>
{
};

TEST_P(DamagedFrames, AreRefusedWithoutTouchingTheBuffer)
{
    const Damage& d = GetParam();
    Bytes bad = frames[0];
    // A row either changes one byte or shortens the size, never both. 0x7F in byte 0 makes the
    // size field claim over two thousand million bytes, far more than the frame has.
    if (d.shorten == 0) {
        bad[d.fromEnd ? bad.size() - d.at : d.at] = d.value;
    }
    // Only the size handed over shrinks, not the buffer: with shorten = 1 the frame's size field
    // claims one byte more than the parser is given.
    const unsigned size = unsigned(bad.size()) - unsigned(d.shorten);
    CProResParser parser;
    parser.Initialize();
    EXPECT_FALSE(parser.GetSecondField(bad.data(), size));

    // The refusal must not spoil the parser: it still takes a good frame. That also gives Coalesce
    // a field to add, so its 0 is the damaged frame's doing.
    ASSERT_TRUE(parser.GetSecondField(frames[1].data(), unsigned(frames[1].size())));
    bad.resize(bad.size() * 2);
    const Bytes before = bad;
    EXPECT_EQ(parser.Coalesce(bad.data(), size, unsigned(bad.size())), 0u);
    EXPECT_TRUE(bad == before);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(All, DamagedFrames, testing::Values(
    Damage{"FrameSizeBeyondData",  0, false, 0x7F, 0},
    Damage{"NotIcpf",              4, false, 'x',  0},
    Damage{"HeaderSizeHuge",       8, false, 0xFF, 0},
    Damage{"Progressive",         20, false, 0x00, 0},
    Damage{"Truncated",            0, false, 0,    1}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
