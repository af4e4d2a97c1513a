// Timecode burn-in: cell geometry, the cells drawn in each mode, and frames decoded by ffmpeg.
#include "mirex/charmap.h"
#include "mirex/rp188.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the burn-in at three depths. The geometry cases compare the cell size and position that
// InitBurnIn computes. The mode cases burn into a plain 8-bit frame, read the luma back and match
// each cell against the glyph bitmaps, which turns pixels into text that can be compared. The
// ffmpeg cases let an independent decoder unpack v210 and 8-bit frames before the same matching,
// so a packing mistake shared by writer and reader would show. Those cases need an ffmpeg program
// on the path.
struct Geometry
{
    const char* name;
    GRV2FrameBufferFormat format;
    int width, height, percentY;
    bool ok;
    int rowBytes, lines, x, y;
};

void PrintTo(const Geometry& g, std::ostream* os)
{
    *os << g.name;
}

class BurnGeometry : public testing::TestWithParam<Geometry>
{
};

TEST_P(BurnGeometry, Cells)
{
    const Geometry& g = GetParam();
    CRP188 tc(0, 3);
    ASSERT_EQ(tc.InitBurnIn(g.format, SIZE {g.width, g.height}, g.percentY), g.ok);
    if (!g.ok)
        return;
    EXPECT_EQ(tc.GlyphRowBytes(), g.rowBytes);
    EXPECT_EQ(tc.GlyphLines(), g.lines);
    EXPECT_EQ(tc.BurnX(), g.x);
    EXPECT_EQ(tc.BurnY(), g.y);
}

const Geometry kGeometries[] = {
    {"Hd8Bit", GRV2_FBF_8BIT_YCBCR, 1920, 1080, 0, true, 144, 108, 1128, 864},
    {"SdV210", GRV2_FBF_10BIT_YCBCR, 720, 486, 0, true, 64, 36, 608, 388},
    {"Hd720Argb", GRV2_FBF_ARGB, 1280, 720, 50, true, 192, 72, 1504, 360},
    {"HdNarrowDpx", GRV2_FBF_10BIT_DPX, 1440, 1080, 10, true, 192, 108, 1824, 108},
    {"UnsupportedFormat", GRV2_FBF_RGBA, 1920, 1080, 0, false, 0, 0, 0, 0},
    {"CellsWiderThanFrame", GRV2_FBF_8BIT_YCBCR, 200, 480, 0, false, 0, 0, 0, 0},
    {"CellsTallerThanFrame", GRV2_FBF_8BIT_YCBCR, 720, 30, 0, false, 0, 0, 0, 0},
    {"LowPositionClamped", GRV2_FBF_8BIT_YCBCR, 720, 486, 100, true, 48, 36, 456, 450},
};
INSTANTIATE_TEST_SUITE_P(Burn, BurnGeometry, testing::ValuesIn(kGeometries),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Burn, PreparedOnceForAFormatAndSize)
{
    CRP188 tc(0, 3);
    ASSERT_TRUE(tc.InitBurnIn(GRV2_FBF_8BIT_YCBCR, SIZE {1920, 1080}, 0));
    EXPECT_TRUE(tc.InitBurnIn(GRV2_FBF_8BIT_YCBCR, SIZE {1920, 1080}, 20));
    EXPECT_EQ(tc.BurnY(), 864) << "another percentY alone does not move the text";
    EXPECT_FALSE(tc.BurnTC(GRV2_FBF_8BIT_YCBCR, SIZE {1920, 1080}, nullptr));

    CRP188 unprepared(0, 3);
    std::vector<char> frame(1920 * 2 * 1080);
    EXPECT_FALSE(unprepared.BurnTC(frame.data(), 3840, 0, 0, false));
}

TEST(Burn, TimeCodeString)
{
    std::string text = "01:02:03;04";
    CRP188 df(text, 4);
    EXPECT_EQ(df.GetTimeCodeString(false), "01:02:03;04");
    // The constructor takes frames first, then seconds, minutes and hours. At format 6, frame 59
    // is the second of the two shown as 29, marked >.
    CRP188 high(59, 0, 0, 0, 6);
    EXPECT_EQ(high.GetTimeCodeString(true), "00:00:00:29>");
    EXPECT_EQ(high.GetTimeCodeString(false), "00:00:00:59");
    CRP188 even(58, 0, 0, 0, 6);
    EXPECT_EQ(even.GetTimeCodeString(true), "00:00:00:29=");
}

// ---- Reading cells back --------------------------------------------------------------------------

const unsigned char* glyph(int g)
{
    return &CharMap[size_t(g * kGlyphHeight * kGlyphWidth)];
}

// The glyph whose every pixel matches the levels read at a cell, or -1.
int glyphAt(const std::function<int(int, int)>& levelAt, int x0, int y0, int horizontal, int vertical)
{
    // Repeated pixels are compared too, so a wrong scale fails. A level of -1 matches nothing, and
    // the first matching glyph wins.
    for (int g = 0; g < kGlyphCount; ++g) {
        bool match = true;
        for (int y = 0; y < kGlyphHeight * vertical && match; ++y)
            for (int x = 0; x < kGlyphWidth * horizontal && match; ++x)
                match = levelAt(x0 + x, y0 + y) == glyph(g)[(y / vertical) * kGlyphWidth + x / horizontal];
        if (match)
            return g;
    }
    return -1;
}

// Level of a value among four references (within a tolerance), -1 for anything else.
int classify(int value, const int (&refs)[4], int tolerance)
{
    // The references must lie more than twice the tolerance apart, or an earlier one hides a later
    // one.
    for (int k = 0; k < 4; ++k)
        if (std::abs(value - refs[k]) <= tolerance)
            return k;
    return -1;
}

// Glyph indices as text: digits, then ":" ";" "-" " " "*".
std::string cellText(const std::vector<int>& cells)
{
    // The order must follow the glyph indices of the character map.
    static const char kChars[] = "0123456789:;- *";
    std::string s;
    for (int g : cells)
        s += g < 0 ? '?' : kChars[g];
    return s;
}

// The fill 0x55 is 85, which is none of the four luma levels, so an undrawn cell reads back as a
// question mark.
struct Frame8
{
    int width = 1920, height = 1080;
    std::vector<char> bytes = std::vector<char>(size_t(1920 * 2 * 1080), char(0x55));
    int pitch() const { return width * 2; }
};

std::string cells8(const Frame8& f, const CRP188& tc, int count)
{
    // 48 is a 24-pixel glyph row at two bytes a pixel, so 144 gives a horizontal scale of 3.
    const int h = tc.GlyphRowBytes() / 48, v = tc.GlyphLines() / kGlyphHeight;
    const int refs[4] = {16, 76, 134, 192};
    auto level = [&](int x, int y) {
        // Luma is the second byte of each pair. BurnX is in bytes, hence the halving below.
        return classify(static_cast<unsigned char>(f.bytes[size_t(y * f.pitch() + 2 * x + 1)]), refs, 0);
    };
    std::vector<int> cells;
    for (int c = 0; c < count; ++c)
        cells.push_back(glyphAt(level, (tc.BurnX() + c * tc.GlyphRowBytes()) / 2, tc.BurnY(), h, v));
    return cellText(cells);
}

// The length of cells also sets how many cells are read back: eleven, or twelve with a field
// marker.
struct ModeCase
{
    const char* name;
    TimecodeBurnMode mode;
    int value;
    bool fieldMarker;
    TimecodeFormat format;
    unsigned frameCount;
    const char* cells;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class BurnMode : public testing::TestWithParam<ModeCase>
{
};

TEST_P(BurnMode, Cells)
{
    const ModeCase& c = GetParam();
    CRP188 tc(c.frameCount, c.format);
    tc.RP188ToUserBits();
    Frame8 f;
    ASSERT_TRUE(tc.InitBurnIn(GRV2_FBF_8BIT_YCBCR, SIZE {f.width, f.height}, 0));
    ASSERT_TRUE(tc.BurnTC(f.bytes.data(), f.pitch(), c.mode, c.value, c.fieldMarker));
    const int count = int(std::strlen(c.cells));
    EXPECT_EQ(cells8(f, tc, count), c.cells);
    // Nothing outside the cells changed.
    const int firstByte = tc.BurnX(), lastByte = tc.BurnX() + count * tc.GlyphRowBytes();
    // The region is sized by the expected text, so an unexpected twelfth cell fails here.
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.pitch(); ++x) {
            const bool inCells
                = y >= tc.BurnY() && y < tc.BurnY() + tc.GlyphLines() && x >= firstByte && x < lastByte;
            if (!inCells) {
                ASSERT_EQ(f.bytes[size_t(y * f.pitch() + x)], char(0x55)) << x << "," << y;
            }
        }
    }
}

// 3723 s are 1 h 2 min 3 s. Drop-frame counting skips two numbers in nine of every ten minutes, so
// ten minutes are 18000 - 18 = 17982 frames. In HighRateMarkerEven, 98 frames at 50 are 1 s and
// frame 48, shown as 24 with a blank.
const ModeCase kModes[] = {
    {"Time", 0, 0, false, 3, 30 * 3723 + 4, "01:02:03:04"},
    {"DropFrameTime", 0, 0, false, 4, 17982, "00:10:00;00"},
    {"HighRateMarkerOdd", 0, 0, true, 6, 59, "00:00:00:29*"},
    {"HighRateMarkerEven", 0, 0, true, 5, 50 + 48, "00:00:01:24 "},
    {"UserBits", 1, 0, false, 3, 0, "00:00:30:00"},
    {"Dashes", 3, 0, false, 3, 0, "--:--:--:--"},
    {"Number", 2, 1234, false, 3, 0, " 000001234 "},
    {"NegativeNumber", 2, -56, false, 3, 0, "-000000056 "},
    {"NumberWraps", 2, 1234567891, false, 3, 0, " 234567891 "},
    {"FrameCount", 2, INT_MIN, false, 3, 30 * 3600, "  0108000  "},
    {"OtherModeIsNumber", 9, 7, false, 3, 0, " 000000007 "},
};
INSTANTIATE_TEST_SUITE_P(
    Burn, BurnMode, testing::ValuesIn(kModes), [](const auto& info) { return std::string(info.param.name); });

TEST(Burn, RefusesAPitchTooShort)
{
    CRP188 tc(0, 3);
    ASSERT_TRUE(tc.InitBurnIn(GRV2_FBF_8BIT_YCBCR, SIZE {1920, 1080}, 0));
    std::vector<char> frame(size_t(1920 * 2 * 1080));
    // The cells end at byte 1128 + 11 * 144 = 2712, beyond a pitch of 1000.
    EXPECT_FALSE(tc.BurnTC(frame.data(), 1000, 0, 0, false));
}

TEST(Burn, DpxWordsAreBigEndian)
{
    CRP188 tc(0, 3); // 00:00:00:00: the first cell is the digit 0
    const int width = 1920, height = 1080, pitch = width * 4;
    ASSERT_TRUE(tc.InitBurnIn(GRV2_FBF_10BIT_DPX, SIZE {width, height}, 0));
    std::vector<char> frame(size_t(pitch * height));
    ASSERT_TRUE(tc.BurnTC(frame.data(), pitch, 0, 0, false));
    // Row 2 of the digit 0 is its top bar: a full pixel at glyph column 12.
    ASSERT_EQ(glyph(0)[2 * kGlyphWidth + 12], 3);
    // 96 is 24 pixels at four bytes, so both scales follow from the prepared cell.
    const int h = tc.GlyphRowBytes() / 96, v = tc.GlyphLines() / kGlyphHeight;
    // Skips two glyph rows, each v lines high, and twelve columns, each h pixels of four bytes.
    const auto* p = reinterpret_cast<const unsigned char*>(
        &frame[size_t((tc.BurnY() + 2 * v) * pitch + tc.BurnX() + 12 * h * 4)]);
    // In memory this must read EB 3A CE B0; a little-endian writer would start with B0.
    const uint32_t word = 940u << 22 | 940u << 12 | 940u << 2;
    EXPECT_EQ(p[0], word >> 24);
    EXPECT_EQ(p[1], (word >> 16) & 0xff);
    EXPECT_EQ(p[2], (word >> 8) & 0xff);
    EXPECT_EQ(p[3], word & 0xff);
}

// ---- Through ffmpeg --------------------------------------------------------------------------------

class BurnFfmpeg : public testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name keep parallel runs apart.
        dir = fs::temp_directory_path()
            / ("mirex_burn_" + std::to_string(getpid())
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // Setting the variable to any value keeps the pictures for inspection.
        if (!std::getenv("MIREX_KEEP_BURN_PNG"))
            fs::remove_all(dir);
    }

    // Raw frame -> PNG -> 8-bit grey, all by ffmpeg; returns the grey picture.
    std::vector<unsigned char> decode(
        const std::vector<char>& raw, const std::string& input, int width, int height)
    {
        // The temporary stream closes at the end of the statement, so the data is written out
        // before ffmpeg starts.
        std::ofstream((dir / "frame.raw").string(), std::ios::binary)
            .write(raw.data(), std::streamsize(raw.size()));
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string toPng = "ffmpeg -nostdin -loglevel error -y " + input + " -video_size " + size
            + " -i '" + (dir / "frame.raw").string() + "' -frames:v 1 '" + (dir / "frame.png").string() + "'";
        EXPECT_EQ(std::system(toPng.c_str()), 0) << toPng;
        const std::string toGrey = "ffmpeg -nostdin -loglevel error -y -i '" + (dir / "frame.png").string()
            + "' -f rawvideo -pix_fmt gray '" + (dir / "frame.grey").string() + "'";
        EXPECT_EQ(std::system(toGrey.c_str()), 0) << toGrey;
        std::ifstream in((dir / "frame.grey").string(), std::ios::binary);
        std::vector<unsigned char> grey(size_t(width * height));
        in.read(reinterpret_cast<char*>(grey.data()), std::streamsize(grey.size()));
        EXPECT_EQ(in.gcount(), std::streamsize(grey.size()));
        return grey;
    }

    std::string cellsOf(const std::vector<unsigned char>& grey, int width, const int (&refs)[4], int x0,
        int y0, int cellPixels, int h, int v, int count)
    {
        // Converting to grey rounds, so a small difference is allowed.
        auto level = [&](int x, int y) { return classify(grey[size_t(y * width + x)], refs, 6); };
        std::vector<int> cells;
        for (int c = 0; c < count; ++c)
            cells.push_back(glyphAt(level, x0 + c * cellPixels, y0, h, v));
        return cellText(cells);
    }

    fs::path dir;
};

TEST_F(BurnFfmpeg, V210)
{
    const int width = 720, height = 486, pitch = width * 16 / 6;
    CRP188 tc(29, 56, 34, 12, 3);
    ASSERT_TRUE(tc.InitBurnIn(GRV2_FBF_10BIT_YCBCR, SIZE {width, height}, 0));
    // Background: mid grey (luma 502, chroma 512) in every sample.
    std::vector<char> frame(size_t(pitch * height));
    // v210 words alternate between chroma, luma, chroma and luma, chroma, luma. Luma 502 is far
    // from the four glyph levels, so background cannot pass for part of a glyph.
    for (size_t i = 0; i < frame.size(); i += 4) {
        const uint32_t word = 512u | 502u << 10 | 512u << 20;
        const uint32_t alt = 502u | 512u << 10 | 502u << 20;
        const uint32_t w = (i / 4) % 2 ? alt : word;
        for (int b = 0; b < 4; ++b)
            frame[i + size_t(b)] = char(w >> (8 * b));
    }
    ASSERT_TRUE(tc.BurnTC(frame.data(), pitch, 0, 0, false));
    const auto grey = decode(frame, "-f v210", width, height);
    const int refs[4] = {0, 85, 170, 255};
    // BurnX counts bytes, and a group of 16 bytes is six pixels: 608 becomes pixel 228.
    EXPECT_EQ(cellsOf(grey, width, refs, tc.BurnX() / 16 * 6, tc.BurnY(), 24, 1, 2, 11), "12:34:56:29");
    // Luma 502 becomes (502 - 64) * 255 / 876 = 127.5 in full-range grey.
    EXPECT_NEAR(grey[0], 128, 3) << "background untouched";
}

TEST_F(BurnFfmpeg, TwoVuy)
{
    const int width = 1920, height = 1080, pitch = width * 2;
    CRP188 tc(7, 8, 9, 10, 4);
    ASSERT_TRUE(tc.InitBurnIn(GRV2_FBF_8BIT_YCBCR, SIZE {width, height}, 0));
    std::vector<char> frame(size_t(pitch * height));
    // Luma 126 decodes to grey 128, more than the tolerance away from the nearest reference, 137.
    for (size_t i = 0; i < frame.size(); i += 2) {
        frame[i] = char(128);
        frame[i + 1] = char(126);
    }
    ASSERT_TRUE(tc.BurnTC(frame.data(), pitch, 0, 0, false));
    const auto grey = decode(frame, "-f rawvideo -pix_fmt uyvy422", width, height);
    // Limited-range luma 16, 76, 134, 192 in full-range grey.
    const int refs[4] = {0, 70, 137, 205};
    // Format 4 is drop-frame, hence the semicolon; a cell is 24 * 3 = 72 pixels wide.
    EXPECT_EQ(cellsOf(grey, width, refs, tc.BurnX() / 2, tc.BurnY(), 72, 3, 6, 11), "10:09:08;07");
}

} // namespace
