// The panel display on the LCD: windows, the drawing area, inverse video, the base class texts and the
// start-up and shutdown layouts.
#include "display_tavin.h"
#include "ramtex.h"

#include "ramtex/ramtex.h"
#include "ramtex/ramtexsim.h"

#include <gtest/gtest.h>

#include <functional>

using zel::ui::look::PanelDisplay;
using zel::ui::look::RamTex;
namespace tavin = zel::ui::look::tavin;

namespace {

// A font whose every character is 6 pixels wide and blank.
const uint8_t kBlank[18] = {};
// The table is static, so the pointer kept by kSixPixelFont stays valid after the return. All 256
// codes get the same entry, so a width computed with this font does not depend on the character
// asked for.
const GGLYPH* sixPixelGlyphs()
{
    static GGLYPH glyphs[256];
    for (GGLYPH& g : glyphs)
        g = {{6, 18, 0, 0}, 0, 0};
    return glyphs;
}
const GFONT kSixPixelFont = {"six", 6, 18, 1, 1, 256, sixPixelGlyphs(), kBlank};

// The tests share one global display, so its inversion flag and drawing area outlive a single
// test; SetUp puts both back to their starting values.
class DisplayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before Init, because Init inverts the screen again while the flag is set.
        d.SetInverseVideoFlag(false);
        d.Init();
    }
    void TearDown() override { d.SetInverseVideoFlag(false); }

    static bool sameScreen(const std::vector<uint32_t>& before) { return ramtexsim::screen() == before; }

    // A cast to a reference throws std::bad_cast if the global display is not a RamTex, so a wrong
    // driver fails here instead of leaving a null pointer.
    RamTex& d = dynamic_cast<RamTex&>(tavin::_rPanelDisplay);
};

TEST_F(DisplayTest, WindowsArePlacedFromTheDrawingArea)
{
    d.SetDrawingArea(5, 180, 311, 239);
    // Both corners are shifted by the area's left and top: 5 + 0 = 5 and 180 + 31 = 211, then 5 +
    // 306 = 311 and 180 + 51 = 231.
    d.ViewportDefine(4, 0, 31, 306, 51, &ariel18, 0x280);
    const ramtexsim::Viewport v = ramtexsim::viewport(4);
    EXPECT_EQ(std::tie(v.left, v.top, v.right, v.bottom), std::make_tuple(5, 211, 311, 231));
    EXPECT_EQ(v.mode, 0x280u);
    EXPECT_EQ(ramtexsim::currentViewport(), 4);
    EXPECT_EQ(v.font, "ariel18");

    d.Init(); // back to 0, 320, 0, 240
    d.ViewportDefine(4, 0, 31, 306, 51, &ariel18, 0x280);
    EXPECT_EQ(ramtexsim::viewport(4).top, 31);
}

TEST_F(DisplayTest, SafeBootInvertsTheScreenAndEveryLaterWindow)
{
    d.SetInverseVideoFlag(true);
    d.InverseVideo();
    EXPECT_EQ(ramtexsim::pixel(0, 0), 0xFFFFFFFFu);
    d.ViewportDefine(3, 0, 10, 100, 30, &ariel18, 0x280);
    // The inversion reaches a window through its mode: 0x280 was asked for and bit 0 is added.
    EXPECT_EQ(ramtexsim::viewport(3).mode, 0x281u);
    d.Init(); // re-applies the inversion
    EXPECT_EQ(ramtexsim::pixel(319, 239), 0xFFFFFFFFu);
    EXPECT_TRUE(RamTex::inverseVideoFlag());
}

TEST_F(DisplayTest, ClearViewPortAnswersZeroOnTheLcdAndOneInTheBase)
{
    d.ViewportDefine(3, 0, 0, 50, 17, &ariel18, 0x280);
    d.WriteStr("abc");
    // 0x103 & 0xFF = 3, so this clears the window written above.
    EXPECT_EQ(d.ClearViewPort(0x103), 0); // the window number's low byte
    EXPECT_EQ(ramtexsim::viewport(3).text, "");
    // The qualified name bypasses virtual dispatch and runs the base version on the same object.
    EXPECT_EQ(d.PanelDisplay::ClearViewPort(3), 1);
}

// One call and the exact stderr output it must give, including trailing spaces and the newline. An
// empty text means that the call must print nothing.
struct BaseTextRow
{
    const char* name;
    std::function<void(RamTex&)> call;
    const char* text;
};

// GoogleTest finds this by argument lookup and shows the row's name in messages instead of its raw
// bytes.
void PrintTo(const BaseTextRow& row, std::ostream* os)
{
    *os << row.name;
}

class BaseTextTest : public DisplayTest, public testing::WithParamInterface<BaseTextRow>
{
};

TEST_P(BaseTextTest, BaseOperationsPrintTheirTextAndDrawNothing)
{
    // Taken before the call, since a base operation that drew something would still pass the text
    // check.
    const std::vector<uint32_t> before = ramtexsim::screen();
    testing::internal::CaptureStderr();
    GetParam().call(d);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().text);
    EXPECT_TRUE(sameScreen(before));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Base, BaseTextTest, testing::Values(
    BaseTextRow{"ClearAllOnTheLcd",   [](RamTex& r) { r.ClearAll(); },                              "PanelDisplay::ClearAll Not Implemented in base class \n"},
    BaseTextRow{"FontWidth",          [](RamTex& r) { EXPECT_EQ(r.PanelDisplay::FontWidth(), 0); }, "PanelDisplay::FontWidth Not Implemented in base class\n"},
    BaseTextRow{"SetDrawingArea",     [](RamTex& r) { r.PanelDisplay::SetDrawingArea(1, 2, 3, 4); }, "Virtual function SetDrawingArea not defined in base class PanelDisplay\n"},
    BaseTextRow{"SetBackgroundColor", [](RamTex& r) { r.PanelDisplay::SetBackgroundColor(5); },     "Virtual function SetBackgroundColor not defined in base class PanelDisplay\n"},
    BaseTextRow{"QuietDefaults",      [](RamTex& r) { r.PanelDisplay::Contrast(3); r.PanelDisplay::ViewportDefine(1, 0, 0, 9, 9, &ariel18, 0); r.PanelDisplay::DelayedUpdateON(); r.PanelDisplay::DelayedUpdateOffandFlush(); }, ""}),
    [](const testing::TestParamInfo<BaseTextRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(DisplayTest, OperationsWithoutEffectLeaveTheLcdAlone)
{
    // Defined before the snapshot, so that its own drawing is not counted as a change; it is also
    // the current window that the calls below would write to.
    d.ViewportDefine(2, 0, 0, 100, 20, &ariel18, 0x280);
    const std::vector<uint32_t> before = ramtexsim::screen();
    // Counted as well as compared, because an update that sends the same pixels again leaves the
    // screen equal.
    const uint64_t flushes = ramtexsim::flushCount();
    d.Brightness(5);
    d.Contrast(5);
    d.Dim();
    d.WriteStrR("right");
    d.WriteStrL("left");
    d.WriteStrC("centre");
    d.ScrollScreen(1, 1);
    d.ScrollWindow(2);
    d.BeginDisplayFullScreenGraphic(320, 240);
    const uint8_t bitmap[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    d.SendBitmapDataToDisplay(bitmap, 4);
    d.UserWindowCancel(2);
    d.SpeciyCharCodeType(1);
    EXPECT_EQ(d.CursorSet(3, 4), 0);
    EXPECT_EQ(d.FontStyle(eFontStyle_Title), 0);
    EXPECT_EQ(d.FontMagnification(2, 2), 1);
    EXPECT_EQ(d.GetStringLenInPixels("text"), gpstrlen_vp(2, "text"));
    // Keeps the comparison above from passing with two zeros.
    EXPECT_GT(d.GetStringLenInPixels("text"), 0);
    EXPECT_EQ(d.GetDisplayType(), 2);
    EXPECT_TRUE(sameScreen(before));
    EXPECT_EQ(ramtexsim::flushCount(), flushes);
    EXPECT_EQ(ramtexsim::viewport(2).text, "");
}

TEST_F(DisplayTest, TextGoesToTheCurrentWindowInOneUpdate)
{
    d.ViewportDefine(3, 0, 0, 150, 17, &ariel18, 0x280);
    // Defining a window also selects it, so 4 is current here and the later select of 3 has to
    // redirect the text.
    d.ViewportDefine(4, 0, 20, 150, 37, &ariel18, 0x280);
    const uint64_t flushes = ramtexsim::flushCount();
    // From here until DelayedUpdateOffandFlush the clear and both writes are held back, and then
    // go out as a single flush.
    d.DelayedUpdateON();
    d.CurrentWindowSelect(3);
    d.ClearWindow();
    d.WriteStr("Video");
    d.WriteChar(char(0xE1)); // code page 437: sharp s
    EXPECT_EQ(ramtexsim::flushCount(), flushes);
    d.DelayedUpdateOffandFlush();
    EXPECT_EQ(ramtexsim::flushCount(), flushes + 1);
    EXPECT_EQ(ramtexsim::viewport(3).text, "Video\xE1");
    EXPECT_EQ(ramtexsim::viewport(4).text, "");
    EXPECT_EQ(d.FontWidth(), ariel18.symwidth);
    d.Home();
    EXPECT_EQ(ramtexsim::viewport(0).x, 0);
}

TEST_F(DisplayTest, UserWindowsTakeTheirRowFromTheLineTable)
{
    d.UserWindowDefine(6, 10, 2, 100, 1);
    const ramtexsim::Viewport v = ramtexsim::viewport(6);
    EXPECT_EQ(std::tie(v.left, v.top, v.right, v.bottom), std::make_tuple(10, 33, 110, 51));
    // Unlike ViewportDefine, this leaves window 0 current and not the new one.
    EXPECT_EQ(ramtexsim::currentViewport(), 0);
    testing::internal::CaptureStderr();
    d.UserWindowDefine(7, 10, 4, 100, 1); // no fifth line: nothing is read past the table
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no text line 4"), std::string::npos);
    EXPECT_FALSE(ramtexsim::viewport(7).inUse);
}

TEST_F(DisplayTest, CharactersPerLineCountAOnePixelGap)
{
    d.ViewportDefine(5, 0, 0, 306, 17, &kSixPixelFont, 0x280);
    // 306 / (6 + 1) = 43 with 5 pixels left over; without the gap it would be 51.
    EXPECT_EQ(tavin::GetNumDisplayCharsPerLine('*'), 43u);
    d.ViewportDefine(5, 0, 0, 306, 17, &ms_ariel18, 0x280);
    EXPECT_EQ(tavin::GetNumDisplayCharsPerLine('*'), 306u / (ms_ariel18.symwidth + 1u));
}

TEST_F(DisplayTest, ASecondDriverCountsAndLeavesTheDisplayInitialised)
{
    // The text and the flush count are the witnesses: initialising the LCD again would disturb
    // them.
    d.ViewportDefine(3, 0, 0, 150, 17, &ariel18, 0x280);
    d.WriteStr("kept");
    const uint64_t flushes = ramtexsim::flushCount();
    testing::internal::CaptureStdout();
    {
        // The inner scope destroys the second driver while stdout is still captured, so the line
        // printed on release is part of the compared text.
        RamTex second;
        EXPECT_EQ(RamTex::refCount(), 2);
    }
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(), "RamTex _refcount = 2\n"); // the count before the release
    EXPECT_TRUE(RamTex::initialized());
    EXPECT_EQ(RamTex::refCount(), 1);
    EXPECT_EQ(ramtexsim::flushCount(), flushes); // no second ginit
    EXPECT_EQ(ramtexsim::viewport(3).text, "kept");
}

TEST_F(DisplayTest, WindowNumberThirtyStopsTheProgram)
{
    // The statement runs in a child process, so the abort leaves this process's display as it was.
    // Valid numbers are 0 to 29, and the assertion must be compiled in for the test to pass.
    EXPECT_DEATH(d.ViewportDefine(30, 0, 0, 10, 10, &ariel18, 0x280), "Assertion `windowNum < 30' failed");
    EXPECT_DEATH(d.UserWindowDefine(200, 0, 0, 10, 1), "Assertion `windowNum < 30' failed");
}

TEST_F(DisplayTest, StartUpLayoutAndLogo)
{
    tavin::InitializeGraphicsWindow();
    EXPECT_EQ(ramtexsim::currentViewport(), 2);
    const std::vector<ramtexsim::Viewport> used = ramtexsim::viewportsInUse();
    // Fatal on a mismatch, because the loop below indexes three entries.
    ASSERT_EQ(used.size(), 3u);
    // Each row is number, left, top, right, bottom: the whole screen, the upper 180 rows for the
    // picture, and the text band below it.
    const int rects[3][5] = {{0, 0, 0, 319, 239}, {1, 0, 0, 319, 179}, {2, 5, 180, 311, 220}};
    for (size_t i = 0; i < 3; ++i) {
        const ramtexsim::Viewport& v = used[i];
        EXPECT_EQ(std::vector<int>({v.number, v.left, v.top, v.right, v.bottom}),
            std::vector<int>(rects[i], rects[i] + 5));
        EXPECT_EQ(v.text, "");
    }
    EXPECT_EQ(ramtexsim::viewport(1).background, 0u); // the picture area painted in colour 0

    d.CurrentWindowSelect(1);
    d.DisplayLogo();
    int logo = 0;
    // The logo's box of 296 by 124 is centred in the 320 by 180 picture area: (320 - 296) / 2 = 12
    // and (180 - 124) / 2 = 28. Pixels in it that are not black are counted.
    for (int y = 28; y < 28 + 124; ++y)
        for (int x = 12; x < 12 + 296; ++x)
            logo += ramtexsim::pixel(x, y) != 0xFF000000u;
    EXPECT_GT(logo, 5000);
    EXPECT_EQ(ramtexsim::pixel(5, 5), 0xFF000000u);
    EXPECT_NE(ramtexsim::viewportList().find("vp 2 5,180 311,220 font ariel18 mode 0x280 text \"\""),
        std::string::npos);
}

TEST_F(DisplayTest, ShutdownBlanksThePictureAreaAndTheLowerBand)
{
    tavin::InitializeGraphicsWindow();
    // Window 2 is current after the initialisation, so this text marks the lower band and the logo
    // marks the picture area; both blanking calls then have something to remove.
    d.WriteStr("Shutting down");
    d.CurrentWindowSelect(1);
    d.DisplayLogo();
    tavin::ShutdownBlankOutDisplay();
    tavin::ShutdownUIWindow();
    const std::vector<uint32_t> screen = ramtexsim::screen();
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0xFF000000u), 320 * 240);
    tavin::ScreenRefresh();
}

} // namespace
