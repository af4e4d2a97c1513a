/*
 * Draws through the library's C calls and reads the result back through ramtexsim, as pixels,
 * viewport records, counters and written files. Viewport, font and cursor state carries over from
 * one drawing call to the next, so the order of calls inside a test matters. The fixture calls
 * ginit() before each drawing test, while the font metric tests only read the font tables.
 * Parameter tables feed bad input and the expected font sizes to shared test bodies.
 */
#include "ramtex/ramtex.h"
#include "ramtex/ramtexsim.h"

#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Pixels read back carry a full alpha byte, so comparisons need 0xFF on top.
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// The library state is shared by the whole process, so each test starts with ginit(), and the
// tests on counters compare with a value read at their own start.
class RamtexTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A path inherited from the shell would make these tests write screen files, so it is
        // cleared before the library starts.
        unsetenv(ramtexsim::kScreenEnvironment);
        ginit();
    }
    void TearDown() override { unsetenv(ramtexsim::kScreenEnvironment); }

    // Pixels of the foreground colour inside a screen rectangle.
    static int lit(int l, int t, int r, int b, uint32_t colour = kWhite)
    {
        // One copy of the screen serves the whole count; pixel() would take the lock for each
        // point.
        const std::vector<uint32_t> screen = ramtexsim::screen();
        int n = 0;
        // Both corners are included, as in a viewport: rows 0 to 17 are 18 rows.
        for (int y = t; y <= b; ++y)
            for (int x = l; x <= r; ++x)
                n += screen[size_t(y * GDISPW + x)] == colour;
        return n;
    }
};

TEST_F(RamtexTest, ViewportsKeepRectangleFontAndText)
{
    gselvp(2);
    gresetvp();
    gselfont(ariel18);
    // Corners are inclusive, so the width is 311 - 5 + 1 = 307 and the height 220 - 180 + 1 = 41,
    // as checked below.
    gsetvp(5, 180, 311, 220);
    gi_setmode(0x280);
    gclrvp();
    gputs("PLAY");
    const ramtexsim::Viewport v = ramtexsim::viewport(2);
    EXPECT_EQ(std::tie(v.left, v.top, v.right, v.bottom), std::make_tuple(5, 180, 311, 220));
    EXPECT_EQ(v.font, "ariel18");
    EXPECT_EQ(v.text, "PLAY");
    EXPECT_EQ(ggetvpw(), 307);
    EXPECT_EQ(ggetvph(), 41);
    // The font is 18 pixels high, so the first line covers rows 180 to 197 and lies inside this
    // rectangle.
    EXPECT_GT(lit(5, 180, 311, 198), 20); // the text's first line
    EXPECT_EQ(lit(0, 0, 319, 179), 0); // nothing outside the viewport
    EXPECT_NE(ramtexsim::viewportList().find("vp 2 5,180 311,220 font ariel18 mode 0x280 text \"PLAY\""),
        std::string::npos);

    // Clearing has to drop the remembered text as well as the pixels.
    gclrvp();
    EXPECT_EQ(ramtexsim::viewport(2).text, "");
    EXPECT_EQ(lit(5, 180, 311, 220), 0);
}

TEST_F(RamtexTest, HeldDrawingShowsOnlyAtTheFlush)
{
    // Kept as a starting value, because the test needs the difference and not the total.
    const uint64_t flushes = ramtexsim::flushCount();
    ghw_setupdate(0);
    gselvp(0);
    gfillvp(0, 0, 9, 9, 0xFFFF);
    EXPECT_EQ(ramtexsim::pixel(5, 5), kBlack);
    // The fill is already in the drawing buffer while the shown screen is still black. Colour
    // 0xFFFF reads back as 0xFFFFFFFF.
    EXPECT_EQ(ramtexsim::drawing()[5 * GDISPW + 5], kWhite);
    EXPECT_EQ(ramtexsim::flushCount(), flushes);
    ghw_setupdate(1);
    EXPECT_EQ(ramtexsim::pixel(5, 5), kWhite);
    EXPECT_EQ(ramtexsim::flushCount(), flushes + 1);
    // Not held: each drawing call shows at once.
    gfillvp(20, 0, 29, 9, 0xFFFF);
    EXPECT_EQ(ramtexsim::pixel(25, 5), kWhite);
}

// One row of bad input. `draw` is a plain function pointer, so the lambdas in the table must not
// capture anything.
struct BadInput
{
    const char* name;
    void (*draw)();
};

// GoogleTest finds this by argument type and prints the row's name in place of its raw bytes.
void PrintTo(const BadInput& row, std::ostream* os)
{
    *os << row.name;
}

// RamtexTest already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RamtexBadInputTest : public RamtexTest, public testing::WithParamInterface<BadInput>
{
};

// Whatever number or rectangle it is given, nothing lands outside the framebuffer or the viewport table.
TEST_P(RamtexBadInputTest, StaysInsideItsTables)
{
    GetParam().draw();
    // Checks the whole table, since a bad viewport number could have damaged an entry other than
    // the current one.
    for (int n = 0; n < GNUMVP; ++n) {
        const ramtexsim::Viewport v = ramtexsim::viewport(n);
        EXPECT_LE(v.left, v.right);
        EXPECT_LE(v.top, v.bottom);
        EXPECT_LT(v.right, int(GDISPW));
        EXPECT_LT(v.bottom, int(GDISPH));
    }
    EXPECT_EQ(ramtexsim::viewport(30).number, -1);
    EXPECT_LT(ramtexsim::currentViewport(), int(GNUMVP));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, RamtexBadInputTest, testing::Values(
    BadInput{"ViewportNumberTooLarge", [] { gselvp(30); gsetvp_vp(200, 0, 0, 10, 10); gclrvp_vp(30); gputs_vp(255, "x"); }},
    BadInput{"RectangleBeyondTheScreen", [] { gsetvp(300, 200, 0xFFFF, 0xFFFF); gclrvp(); gputs("far"); }},
    BadInput{"CornersSwapped", [] { gsetvp(100, 100, 10, 10); gfillvp(50, 50, 0, 0, 0xFFFF); }},
    BadInput{"FillOutsideTheViewport", [] { gsetvp(0, 0, 9, 9); gfillvp(0xFFF0, 0xFFF0, 0xFFFF, 0xFFFF, 0xFFFF); }},
    BadInput{"TextRunsPastTheEdges", [] { gsetvp(300, 230, 319, 239); gputs(std::string(400, 'W').c_str()); gputs("\n\n\n\nx"); }},
    BadInput{"CursorAtTheFarCorner", [] { gsetpos_vp(0, 0xFFFF, 0xFFFF); gi_setcursor(0xD0); gcursorblink(); }},
    BadInput{"SymbolIndexTooLarge", [] { gputfsym(0, 0, 7, zel_logo_color); gputfsym(0, 0, 0, nullptr); }}),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(RamtexTest, UpperHalfBytesAreCodePage437GlyphsAndMissingOnesDrawABox)
{
    for (PGFONT font : {&ariel18, &ms_ariel18, &Arial_Narrow_14x18, &ariel26aa}) {
        // Stops the test here if it fails, because the loop below indexes glyphs up to 0xFF.
        ASSERT_EQ(font->numsym, 256) << font->name;
        int missing = 0;
        for (int c = 0x80; c < 0x100; ++c)
            missing += font->glyphs[c].missing;
        // A few gaps are allowed: the font generator marks a glyph missing when the source face
        // has no such character.
        EXPECT_LE(missing, 8) << font->name;
    }
    gsetvp(0, 0, 319, 39);
    gputs("\x82\xE1\xDB"); // e acute, sharp s, full block
    EXPECT_EQ(ramtexsim::cp437ToUtf8(ramtexsim::viewport(0).text), "\u00E9\u00DF\u2588");
    const int block = lit(0, 0, 319, 17);
    EXPECT_GT(block, 60);
    // A character beyond the font: a box outline, as wide as the font says.
    gclrvp();
    // This code is past the 256 glyphs, so the box stands in for it. The checks below expect light
    // inside the reported width and none to its right.
    gputchw(0x263A);
    const GXT boxWidth = gi_getsymw(0x263A);
    EXPECT_GT(boxWidth, 2);
    EXPECT_GT(lit(0, 0, boxWidth - 1, 17), 10);
    EXPECT_EQ(lit(boxWidth, 0, 319, 39), 0);
}

// Expected metrics of one font, written out by hand so that a change in the generated data shows
// up.
struct FontRow
{
    const GFONT* font;
    int height;
    int bits;
    bool fixed;
};

void PrintTo(const FontRow& row, std::ostream* os)
{
    *os << row.font->name;
}

// Needs no ginit(), because it reads only constant font tables.
class RamtexFontTest : public testing::TestWithParam<FontRow>
{
};

TEST_P(RamtexFontTest, HasPlausibleMetrics)
{
    const FontRow& row = GetParam();
    EXPECT_EQ(row.font->symheight, row.height);
    EXPECT_EQ(row.font->bits, row.bits);
    EXPECT_EQ(bool(row.font->fixed), row.fixed);
    const int m = row.font->glyphs['M'].head.cxpix, i = row.font->glyphs['i'].head.cxpix;
    // Loose bounds that still catch a wrong scale: for a height of 18 the M must be 6 to 18 pixels
    // wide.
    EXPECT_GE(m, row.height / 3);
    EXPECT_LE(m, row.height);
    // Works both ways: equal widths in a fixed font, different widths in a proportional one.
    EXPECT_EQ(m == i, row.fixed);
    EXPECT_GE(row.font->symwidth, m);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Fonts, RamtexFontTest, testing::Values(
    FontRow{&ariel18,            18, 1, false},
    FontRow{&ms_ariel18,         18, 1, true},
    FontRow{&Arial_Narrow_14x18, 18, 1, false},
    FontRow{&ariel26aa,          26, 8, false}),
    [](const testing::TestParamInfo<FontRow>& info) { return std::string(info.param.font->name); });
// clang-format on

TEST_F(RamtexTest, NarrowFontIsNarrowerAndLogosAreColourSymbols)
{
    // Both come from the same face at the same height, squeezed to 0.72 and 0.88 of its width.
    EXPECT_LT(Arial_Narrow_14x18.glyphs['M'].head.cxpix, ariel18.glyphs['M'].head.cxpix);
    for (PGFONT logo : {&zel_logo_color, &zel_logo_color2}) {
        const PGSYMHEAD head = ggetfsymw(0, logo);
        // Must stop on null, since `head` is dereferenced next.
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->cxpix, 0); // colour symbol: the width is the word at byte 4
        EXPECT_GT(head->ccxpix, 40);
        // Each logo font holds a single symbol, so index 1 is already past the end.
        EXPECT_EQ(ggetfsymw(1, logo), nullptr);
    }
    EXPECT_EQ(ggetfsymw(0, zel_logo_color)->ccxpix, 296);
    gselvp(1);
    gsetvp(0, 0, 319, 179);
    gputfsym(12, 28, 0, zel_logo_color);
    const std::vector<uint32_t> screen = ramtexsim::screen();
    int coloured = 0;
    for (uint32_t p : screen)
        coloured += p != kBlack;
    EXPECT_GT(coloured, 5000);
    // The logo starts at (12, 28), so the pixel at (5, 10) must stay untouched.
    EXPECT_EQ(screen[10 * GDISPW + 5], kBlack); // left of and above the logo
}

TEST_F(RamtexTest, CursorInvertsTheCellAndBlinks)
{
    gsetvp(0, 0, 319, 39);
    gselfont(ms_ariel18);
    const int w = ms_ariel18.symwidth;
    gi_setcursor(GCURON | 0x50);
    // The cell was blank, so inverting it lights all of its w * 18 pixels.
    EXPECT_EQ(lit(0, 0, w - 1, 17), w * 18);
    gcursorblink();
    EXPECT_EQ(lit(0, 0, w - 1, 17), 0);
    // Shows the cursor again before it moves; otherwise the checks below would look at a hidden
    // one.
    gcursorblink();
    gsetcpos_vp(0, 2, 0); // the cursor follows the text position
    // The cell left behind must be inverted back, while the cell of column 2, from 2 * w to 3 * w
    // - 1, lights up.
    EXPECT_EQ(lit(0, 0, w - 1, 17), 0);
    EXPECT_EQ(lit(2 * w, 0, 3 * w - 1, 17), w * 18);
    gi_setcursor(0x53);
    EXPECT_EQ(lit(0, 0, 319, 39), 0);
}

TEST_F(RamtexTest, InverseModeSwapsTheColoursAndAlignmentPlacesTheLine)
{
    gsetvp(0, 0, 319, 17);
    gi_setmode(0x280 | GINVERSE);
    gclrvp();
    EXPECT_EQ(lit(0, 0, 319, 17), 320 * 18); // cleared to the foreground
    gi_setmode(0x288);
    // Cleared again in the new mode, because the earlier clear left the viewport filled with the
    // foreground colour.
    gclrvp();
    gputs("I");
    EXPECT_EQ(lit(0, 0, 299, 17), 0); // right-aligned
    EXPECT_GT(lit(300, 0, 319, 17), 0);
}

TEST_F(RamtexTest, ATextPastTheViewportsEdgeIsMarkedCut)
{
    const int w = gi_getsymw('0');
    // The same limits are tried in three modes, since the cut mark must not depend on how the line
    // is placed.
    for (SGUINT mode : {0x280, 0x284, 0x288}) {
        gselvp(3);
        // With digits 9 pixels wide this spans columns 10 to 36, which is 27 pixels: "255" fits
        // and a fourth digit does not.
        gsetvp(10, 10, 10 + 3 * w - 1, 30); // room for three digits exactly
        gi_setmode(mode);
        gclrvp();
        gputs("255");
        EXPECT_FALSE(ramtexsim::viewport(3).clipped) << std::hex << mode;
        gclrvp();
        gputs("2555");
        EXPECT_TRUE(ramtexsim::viewport(3).clipped) << std::hex << mode;
        gclrvp(); // a new text starts whole
        EXPECT_FALSE(ramtexsim::viewport(3).clipped) << std::hex << mode;
    }
}

// What a page paints over is no longer on the LCD, so the viewport list leaves it out.
TEST_F(RamtexTest, AViewportPaintedOverLeavesTheList)
{
    // Searches the in-use list, because viewport() also answers for viewports that are not in it.
    auto listed = [](int vp) {
        for (const ramtexsim::Viewport& v : ramtexsim::viewportsInUse())
            if (v.number == vp)
                return true;
        return false;
    };
    gsetvp_vp(5, 0, 211, 31, 231);
    gclrvp_vp(5);
    gputs_vp(5, "255.");
    gsetvp_vp(6, 200, 200, 319, 239); // overlaps the band below only in part
    gclrvp_vp(6);
    gputs_vp(6, "part");
    // Covers viewport 5 completely but viewport 6 only in columns 200 to 306 of rows 211 to 231,
    // so only 5 may leave the list.
    gsetvp_vp(4, 0, 211, 306, 231); // the value line of the next page
    gclrvp_vp(4);
    EXPECT_FALSE(listed(5));
    EXPECT_EQ(ramtexsim::viewportList().find("255."), std::string::npos) << ramtexsim::viewportList();
    EXPECT_TRUE(listed(6));
    gputs_vp(5, "1."); // written again: back in the list
    EXPECT_TRUE(listed(5));
    // Fills all 120 x 40 pixels of viewport 6 through viewport 6 itself, which must not remove it
    // from the list.
    gfillvp_vp(6, 0, 0, 119, 39, 0); // a fill paints over too
    EXPECT_TRUE(listed(6));
    gsetvp_vp(7, 210, 210, 220, 220);
    gputs_vp(7, "x");
    // The same fill now also covers viewport 7, which lies wholly inside, so 7 leaves the list.
    gfillvp_vp(6, 0, 0, 119, 39, 0);
    EXPECT_FALSE(listed(7));
}

TEST_F(RamtexTest, FlushWritesThePngAndTheViewportListThroughRename)
{
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/ramtex-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const std::string png = (dir / "lcd.png").string();
    setenv(ramtexsim::kScreenEnvironment, png.c_str(), 1);

    const uint64_t writes = ramtexsim::screenWrites();
    // Holding the update gathers the clear, the text and the fill into one flush and so one write.
    ghw_setupdate(0);
    gselvp(3);
    gsetvp(10, 20, 109, 39);
    gclrvp();
    gputs("Ab\"c");
    // Relative to the viewport at (10, 20), so on the screen it covers (60, 20) to (69, 29).
    gfillvp(50, 0, 59, 9, 0xFFFF);
    ghw_setupdate(1);
    ghw_dispon(); // nothing changed since: no second write
    EXPECT_EQ(ramtexsim::screenWrites(), writes + 1);

    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << image.message;
    // Set between the two read calls: it asks for three bytes per pixel, and PNG_IMAGE_SIZE
    // depends on it.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 240u);
    // Pixel (65, 25) is number 8065, so its red byte is at 24195.
    const size_t at = (25 * 320 + 65) * 3; // inside the filled square
    EXPECT_EQ(rgb[at], 0xFF);
    // Red of pixel (1, 0), which is outside the viewport and stays black.
    EXPECT_EQ(rgb[3], 0x00);

    std::ifstream list((dir / "lcd.txt").string());
    std::stringstream text;
    text << list.rdbuf();
    EXPECT_NE(text.str().find("vp 3 10,20 109,39 font ariel18 mode 0x0 text \"Ab\\\"c\""), std::string::npos)
        << text.str();
    // The PNG and its list are the two entries; a leftover temporary would make a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2); // no temporary left
    fs::remove_all(dir);
}

} // namespace
