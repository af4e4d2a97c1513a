// The LCD panel display.
#include "ramtex.h"

#include "ramtex/ramtex.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace zel::ui::look {

namespace {

// The top pixel row of text lines 0 to 3.
constexpr int LineToYpixel[4] = {0, 18, 33, 48};

// Kept in every build: a window number outside the library's table is a caller's error.
void assertWindow(uint8_t windowNum, const char* function)
{
    if (windowNum < 30)
        return;
    std::fprintf(stderr, "%s:%d: %s: Assertion `windowNum < 30' failed.\n", __FILE__, __LINE__, function);
    std::abort();
}

} // namespace

bool RamTex::_bInitialized = false;
int RamTex::_refCount = 0;
bool RamTex::_bInverseVideoFlag = false;

// Only the instance that finds the flag clear sets up the library; another just raises the count
// and keeps the drawing area from its member initialisers. Init is called from a constructor here,
// so a derived class's override would not run.
RamTex::RamTex()
{
    if (!_bInitialized) {
        Init();
        _bInitialized = true;
    }
    ++_refCount;
}

// The count is printed before it falls, so the last instance reports 1. Clearing the flag at zero
// makes the next instance run Init again.
RamTex::~RamTex()
{
    std::printf("RamTex _refcount = %d\n", _refCount);
    std::fflush(stdout);
    if (--_refCount == 0)
        _bInitialized = false;
}

// Puts the drawing area back to the whole panel, so ResetDevice also drops an area set earlier.
// ginit has to come first, because the inversion already draws through the library.
void RamTex::Init()
{
    _left = 0;
    _right = 320;
    _top = 0;
    _bottom = 240;
    ginit();
    if (_bInverseVideoFlag)
        InverseVideo();
}

void RamTex::ResetDevice()
{
    Init();
}

int RamTex::GetDisplayType()
{
    return kDisplayTypeLcd;
}

void RamTex::Contrast(int) { }

void RamTex::Brightness(int) { }

void RamTex::Dim() { }

void RamTex::ViewportDefine(uint8_t windowNum, int x1, int y1, int x2, int y2, const _GFONT* font, int mode)
{
    assertWindow(windowNum, "ViewportDefine");
    if (_bInverseVideoFlag)
        mode |= GINVERSE;
    // The calls below without _vp act on the selected window, so the selection comes first. It
    // also stays in force for a later WriteStr or WriteChar.
    gselvp(windowNum);
    gresetvp();
    gselfont(font);
    gselcp(0);
    // Both corners are shifted by the drawing area's origin: with _left 20 and x1 5 the window
    // starts at pixel 25. Rectangle and mode are set before the clearing, which depends on them.
    gsetvp(GXT(_left + x1), GYT(_top + y1), GXT(_left + x2), GYT(_top + y2));
    gi_setmode(SGUINT(mode));
    gclrvp();
}

void RamTex::SetDrawingArea(int x1, int y1, int x2, int y2)
{
    _left = uint16_t(x1);
    _right = uint16_t(x2);
    _top = uint16_t(y1);
    _bottom = uint16_t(y2);
}

void RamTex::UserWindowDefine(uint8_t windowNum, int x, int line, int width, int lines)
{
    assertWindow(windowNum, "UserWindowDefine");
    if (line < 0 || line >= int(std::size(LineToYpixel))) {
        std::fprintf(stderr, "RamTex::UserWindowDefine: no text line %d (0 to 3)\n", line);
        return;
    }
    const int y = LineToYpixel[line];
    gselfont_vp(windowNum, &ariel18);
    const int h = ggetfh();
    gsetvp_vp(windowNum, GXT(x), GYT(y), GXT(x + width), GYT(y + h * lines));
}

void RamTex::UserWindowCancel(uint8_t) { }

void RamTex::Home()
{
    gsetcpos_vp(0, 0, 0);
}

void RamTex::Clear()
{
    gclrvp_vp(0);
}

void RamTex::ClearWindow()
{
    gclrvp();
}

int RamTex::ClearViewPort(int window)
{
    gclrvp_vp(SGUCHAR(window & 0xFF));
    return 0;
}

void RamTex::InverseVideo()
{
    ginvertvp_vp(0, 0, 0, 319, 239);
}

void RamTex::SetInverseVideoFlag(bool on)
{
    // Takes effect at the next Init or ViewportDefine; nothing is redrawn here.
    _bInverseVideoFlag = on;
}

void RamTex::DelayedUpdateON()
{
    ghw_setupdate(0);
}

void RamTex::DelayedUpdateOffandFlush()
{
    ghw_setupdate(1);
}

int RamTex::GetStringLenInPixels(const char* text)
{
    // The width in the current window's font; selecting the current window again changes nothing.
    const SGUCHAR current = gselvp(0);
    gselvp(current);
    return gpstrlen_vp(current, text);
}

void RamTex::WriteStr(const char* text)
{
    gputs(text);
}

void RamTex::WriteChar(char ch)
{
    // The cast keeps a char above 0x7F from being sign-extended: 0xE9 is passed as 233.
    gputchw(uint8_t(ch));
}

void RamTex::WriteStrR(const char*) { }

void RamTex::WriteStrL(const char*) { }

void RamTex::WriteStrC(const char*) { }

void RamTex::CurrentWindowSelect(uint8_t windowNum)
{
    gselvp(windowNum);
}

int RamTex::CursorSet(int, int)
{
    return 0;
}

int RamTex::FontWidth()
{
    return ggetfw();
}

int RamTex::FontStyle(FontStyle_t)
{
    return 0;
}

int RamTex::FontMagnification(int, int)
{
    return 1;
}

void RamTex::SpeciyCharCodeType(int) { }

void RamTex::BeginDisplayFullScreenGraphic(int, int) { }

void RamTex::SendBitmapDataToDisplay(const uint8_t*, int) { }

void RamTex::ScrollScreen(int, int) { }

void RamTex::ScrollWindow(int) { }

void RamTex::DisplayLogo()
{
    DisplayZelColorLogo();
}

void RamTex::SetBackgroundColor(unsigned int colour)
{
    gsetcolorb(colour);
    // Corners are inclusive, hence the -1: a window 320 wide is filled from 0 to 319.
    gfillvp(0, 0, GXT(ggetvpw() - 1), GYT(ggetvph() - 1), 0);
}

void RamTex::DisplayZelColorLogo()
{
    gputfsym(12, 28, 0, &zel_logo_color);
}

} // namespace zel::ui::look
