// The graphics library's calls: viewports, clearing and filling, text, symbols and the cursor on the
// framebuffer, and the flushes that bring the LCD up to date.
#include "ramtexstate.h"

#include "ramtex/ramtexsim.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ramtex {

namespace {

using Lock = std::lock_guard<std::mutex>;

// Draws text, fills, symbols and cursors into one shared State and copies the result to the
// simulated LCD. A public call that uses State enters through locked, which holds this mutex while
// the call's lambda runs. Drawing code clips to a viewport, changes State::drawing and ends in
// drew, which flushes to State::shown unless updates are held back. The mutex is not recursive, so
// code inside locked must use the helpers that take a State, not a public function that locks
// again.
std::mutex gMutex; // constant-initialised: usable from static initialisers

Viewport* viewportAt(State& s, int vp)
{
    return vp >= 0 && vp < GNUMVP ? &s.viewports[size_t(vp)] : nullptr;
}

// The index needs no check because State::reset sets it to 0 and gselvp stores only numbers below
// GNUMVP.
Viewport& currentViewport(State& s)
{
    return s.viewports[size_t(s.current)];
}

// Inverse video swaps the colours at drawing time. The stored colours stay as set, and a mode
// change affects later drawing, not pixels already there.
GCOLOR foregroundOf(const Viewport& v)
{
    return v.mode & GINVERSE ? v.background : v.foreground;
}

GCOLOR backgroundOf(const Viewport& v)
{
    return v.mode & GINVERSE ? v.foreground : v.background;
}

// Forces alpha to 0xFF whatever the caller passed: 0x00123456 becomes 0xFF123456.
uint32_t opaque(GCOLOR c)
{
    return 0xFF000000u | (c & 0x00FFFFFFu);
}

uint32_t mix(uint32_t over, uint32_t under, unsigned alpha)
{
    auto channel = [&](int shift) {
        const unsigned a = over >> shift & 0xFF, b = under >> shift & 0xFF;
        // Adding 127 rounds to the nearest value. Alpha 255 gives exactly a and alpha 0 exactly b;
        // a = 255 over b = 0 at alpha 128 gives 32767 / 255 = 128.
        return ((a * alpha + b * (255 - alpha) + 127) / 255) << shift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

// A rectangle in viewport coordinates, in screen pixels and clipped to the viewport; false when empty.
bool clip(const Viewport& v, int xs, int ys, int xe, int ye, int& l, int& t, int& r, int& b)
{
    if (xs > xe)
        std::swap(xs, xe);
    if (ys > ye)
        std::swap(ys, ye);
    // For a viewport from 5 to 311, xs = 300 and xe = 313 give l = 305 and r = min(311, 318) =
    // 311.
    l = std::max(v.left, v.left + xs);
    t = std::max(v.top, v.top + ys);
    r = std::min(v.right, v.left + xe);
    b = std::min(v.bottom, v.top + ye);
    return l <= r && t <= b;
}

// Does no bounds checks: the corners must be ordered screen pixels inside the framebuffer, as clip
// delivers them.
void fillScreen(State& s, int l, int t, int r, int b, uint32_t colour)
{
    for (int y = t; y <= b; ++y)
        std::fill_n(s.drawing.begin() + y * kWidth + l, r - l + 1, colour);
}

// The XOR undoes itself, so inverting the same rectangle twice restores its pixels. The cursor
// depends on this. Alpha is left alone.
void invertScreen(State& s, int l, int t, int r, int b)
{
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x)
            s.drawing[size_t(y * kWidth + x)] ^= 0x00FFFFFFu;
}

// The LCD brought up to date; a changed screen is written out when RAMTEX_SCREEN_PNG names a file.
void flush(State& s)
{
    s.shown = s.drawing;
    ++s.flushes;
    // The copy and the count happen on each flush, but an unchanged screen writes no file.
    if (!s.changed)
        return;
    const char* path = std::getenv(ramtexsim::kScreenEnvironment);
    if (path && *path && writeScreenLocked(s, path, nullptr))
        ++s.writes;
    // Cleared even if the write failed, so the next attempt waits for another change.
    s.changed = false;
}

// After drawing: shown at once unless held back.
void drew(State& s)
{
    s.changed = true;
    if (!s.held)
        flush(s);
}

const GGLYPH* glyphOf(PGFONT font, unsigned index)
{
    if (!font || index >= font->numsym || font->glyphs[index].missing)
        return nullptr;
    return &font->glyphs[index];
}

int widthOf(const GGLYPH& g)
{
    return g.head.cxpix ? g.head.cxpix : g.head.ccxpix;
}

// Tests cxpix, not cypix, because a colour symbol keeps its bits per pixel in cypix and that is
// not zero.
int heightOf(const GGLYPH& g)
{
    return g.head.cxpix ? g.head.cypix : g.head.ccypix;
}

// The width a character takes: its glyph's, or the box drawn for one the font lacks.
int advanceOf(PGFONT font, unsigned ch)
{
    if (!font)
        return 0;
    if (ch < font->numsym)
        return widthOf(font->glyphs[ch]);
    // For an index past the font's end, a proportional font uses half its height: 18 pixels high
    // gives a 9 pixel box. drawGlyph takes the same width, so the box and the text position agree.
    return font->fixed ? font->symwidth : std::max(2, font->symheight / 2);
}

// Draws a glyph or symbol with its top left at viewport pixel (x, y), clipped to the viewport. One-colour
// glyphs are drawn opaque in the viewport's colours; colour symbols are blended over what is there.
void drawGlyph(State& s, const Viewport& v, int x, int y, PGFONT font, unsigned index)
{
    const GGLYPH* g = glyphOf(font, index);
    const uint32_t fg = opaque(foregroundOf(v)), bg = opaque(backgroundOf(v));
    const int w = g ? widthOf(*g) : advanceOf(font, index);
    const int h = g ? heightOf(*g) : (font ? font->symheight : 0);
    int l, t, r, b;
    if (w <= 0 || h <= 0 || !clip(v, x, y, x + w - 1, y + h - 1, l, t, r, b))
        return;
    const int x0 = v.left + x, y0 = v.top + y;
    if (!g) {
        // A box inside the cell for a character the font lacks.
        fillScreen(s, l, t, r, b, bg);
        for (int py = t; py <= b; ++py)
            for (int px = l; px <= r; ++px) {
                // Cell coordinates count from the unclipped corner, so clipping cuts the box
                // instead of shrinking it. In a 9 by 18 cell the outline runs through columns 1
                // and 7 and rows 2 and 15.
                const int cx = px - x0, cy = py - y0;
                const bool edge = cx >= 1 && cx <= w - 2 && cy >= 2 && cy <= h - 3
                    && (cx == 1 || cx == w - 2 || cy == 2 || cy == h - 3);
                if (edge)
                    s.drawing[size_t(py * kWidth + px)] = fg;
            }
        return;
    }
    const uint8_t* data = font->data + g->offset;
    // Bytes per row: a 9 pixel wide glyph takes 2 at 1 bit, 9 at 8 bits and 36 at 32 bits.
    const int stride = font->bits == 1 ? (w + 7) / 8 : w * (font->bits / 8);
    for (int py = t; py <= b; ++py) {
        const uint8_t* row = data + (py - y0) * stride;
        uint32_t* out = &s.drawing[size_t(py * kWidth)];
        for (int px = l; px <= r; ++px) {
            const int cx = px - x0;
            switch (font->bits) {
            case 1:
                out[px] = row[cx / 8] & (0x80 >> (cx % 8)) ? fg : bg;
                break;
            case 8:
                // Coverage is mixed with the background colour and not with the old pixel, so new
                // text replaces old text in its cell without a clear first.
                out[px] = mix(fg, bg, row[cx]);
                break;
            default: {
                const uint8_t* p = row + cx * 4;
                const uint32_t colour = uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                out[px] = mix(colour, out[px], p[0]);
            }
            }
        }
    }
}

// Inverts the cell at the saved cursorX and cursorY, not at the text position, which may have
// moved since. Showing and hiding must hit the same pixels, so the font and rectangle may change
// only while the cursor is hidden.
void cursorCell(State& s, Viewport& v)
{
    if (!v.font)
        return;
    int l, t, r, b;
    if (clip(v, v.cursorX, v.cursorY, v.cursorX + v.font->symwidth - 1, v.cursorY + v.font->symheight - 1, l,
            t, r, b))
        invertScreen(s, l, t, r, b);
}

void hideCursor(State& s, Viewport& v)
{
    if (v.cursorShown)
        cursorCell(s, v);
    v.cursorShown = false;
}

void showCursor(State& s, Viewport& v)
{
    // A second inversion would erase a cursor already shown, so this does nothing then.
    if (!(v.cursorMode & GCURON) || v.cursorShown)
        return;
    v.cursorX = v.x;
    v.cursorY = v.y;
    cursorCell(s, v);
    v.cursorShown = true;
}

// A viewport lying wholly inside an area painted over no longer shows its text: it leaves the list of
// viewports in use until it is set up or written again.
void forgetCovered(State& s, const Viewport& by, int l, int t, int r, int b)
{
    // The painting viewport itself is skipped. A viewport that is only partly covered stays in use
    // with its text.
    for (Viewport& v : s.viewports)
        if (&v != &by && v.inUse && v.left >= l && v.right <= r && v.top >= t && v.bottom <= b) {
            v.text.clear();
            v.clipped = false;
            v.cursorShown = false;
            v.inUse = false;
        }
}

void clearViewport(State& s, Viewport& v)
{
    fillScreen(s, v.left, v.top, v.right, v.bottom, opaque(backgroundOf(v)));
    forgetCovered(s, v, v.left, v.top, v.right, v.bottom);
    v.x = v.y = 0;
    v.text.clear();
    v.clipped = false;
    // The fill has already overwritten the inverted cell, so the flag is just dropped; hideCursor
    // here would invert fresh background.
    v.cursorShown = false;
    v.inUse = true;
    drew(s);
}

void setRectangle(State& s, Viewport& v, int xs, int ys, int xe, int ye)
{
    // Has to come before the corners change, since the cursor cell is located from the old
    // rectangle.
    hideCursor(s, v);
    if (xs > xe)
        std::swap(xs, xe);
    if (ys > ye)
        std::swap(ys, ye);
    // Limiting the corners to the screen lets clearViewport fill the rectangle without clipping:
    // xe = 400 becomes 319.
    v.left = std::min(xs, kWidth - 1);
    v.top = std::min(ys, kHeight - 1);
    v.right = std::min(xe, kWidth - 1);
    v.bottom = std::min(ye, kHeight - 1);
    v.x = v.y = 0;
    v.inUse = true;
    // No pixel was drawn, so there is no flush here, but the viewport list shows the rectangle and
    // the next flush must write it.
    s.changed = true;
}

int lineWidth(PGFONT font, const char* text)
{
    int width = 0;
    for (const char* p = text; *p && *p != '\n'; ++p)
        width += advanceOf(font, uint8_t(*p));
    return width;
}

// Past kTextLimit characters are still drawn but no longer recorded. A code above 0xFF is recorded
// as '?', since the text holds single bytes.
void keepText(Viewport& v, uint16_t ch)
{
    if (v.text.size() < kTextLimit)
        v.text.push_back(char(ch > 0xFF ? '?' : ch));
}

void putChar(State& s, Viewport& v, uint16_t ch)
{
    keepText(v, ch);
    if (ch == '\n') {
        v.x = 0;
        // The cap stops endless newlines from overflowing the position; 0x7FFF is already far
        // below the 240 line screen.
        v.y = std::min(v.y + (v.font ? v.font->symheight : 0), 0x7FFF);
        return;
    }
    if (ch == '\r') {
        v.x = 0;
        return;
    }
    drawGlyph(s, v, v.x, v.y, v.font, ch);
    const int advance = advanceOf(v.font, ch);
    // Ending exactly on the edge is not clipped: in a 307 pixel wide viewport at x = 300, an
    // advance of 7 fits and 8 sets the flag.
    if (v.x + advance > v.right - v.left + 1 || (v.font && v.y + v.font->symheight > v.bottom - v.top + 1))
        v.clipped = true;
    v.x = std::min(v.x + advance, 0x7FFF);
}

void putText(State& s, Viewport& v, const char* text)
{
    if (!text)
        return;
    // The cursor must go before glyphs are drawn over its cell; inverting it afterwards would
    // damage the new text.
    hideCursor(s, v);
    const int width = v.right - v.left + 1;
    for (const char* p = text; *p; ++p) {
        const bool lineStart = p == text || p[-1] == '\n';
        // Alignment applies at the start of a line and only with x at 0, so text that continues a
        // line from an earlier call is not moved.
        if (lineStart && v.x == 0 && (v.mode & (GALIGN_RIGHT | GALIGN_HCENTER))) {
            // With 307 pixels and a 100 pixel line, free is 207: right-aligned text starts at 207,
            // centred at 103. A line too wide starts at 0 and loses its end.
            const int free = width - lineWidth(v.font, p);
            if (free > 0)
                v.x = v.mode & GALIGN_RIGHT ? free : free / 2;
        }
        putChar(s, v, uint8_t(*p));
    }
    v.inUse = true;
    showCursor(s, v);
    drew(s);
}

void moveText(State& s, Viewport& v, int x, int y)
{
    const bool cursor = v.cursorShown;
    hideCursor(s, v);
    v.x = x;
    v.y = y;
    showCursor(s, v);
    // Moving the position changes pixels only through the cursor, so without one there is no
    // flush.
    if (cursor || v.cursorShown)
        drew(s);
}

// Returns whatever the lambda returns, by value, after the work is done under the lock. All return
// statements in one lambda must have the same type, hence casts such as GCOLOR(0) in the callers.
template <typename F> auto locked(F f)
{
    Lock lock(gMutex);
    return f(state());
}

} // namespace

// The flush and write counts are not reset and keep running across ginit. Setting changed makes
// the flush in ginit write the blank screen.
void State::reset()
{
    drawing.fill(opaque(kDefaultBackground));
    shown.fill(opaque(kDefaultBackground));
    viewports.fill(Viewport {});
    current = 0;
    held = false;
    changed = true;
    codepage = 0;
}

// Gives code outside this unnamed namespace the same lock. A thread holding it must not call a
// function that goes through locked, or it would block itself.
std::mutex& mutex()
{
    return gMutex;
}

// Built on first use, so calls from other static initialisers find it ready whatever the
// initialisation order.
State& state()
{
    static State s;
    return s;
}

} // namespace ramtex

using namespace ramtex;

void ginit()
{
    locked([](State& s) {
        s.reset();
        flush(s);
        return 0;
    });
}

void ghw_setupdate(SGUCHAR on)
{
    locked([on](State& s) {
        s.held = on == 0;
        // Any non-zero value flushes, even when nothing was held, and so counts as a flush.
        if (on)
            flush(s);
        return 0;
    });
}

void ghw_dispon()
{
    locked([](State& s) {
        // Does not break into an open update bracket; the held drawing waits for ghw_setupdate(1).
        if (!s.held)
            flush(s);
        return 0;
    });
}

SGUCHAR gselvp(SGUCHAR vp)
{
    return locked([vp](State& s) {
        const SGUCHAR previous = SGUCHAR(s.current);
        // An out-of-range number leaves the selection alone, and the caller still gets the current
        // one back.
        if (vp < GNUMVP)
            s.current = vp;
        return previous;
    });
}

void gresetvp()
{
    locked([](State& s) {
        Viewport& v = currentViewport(s);
        // Hidden while the old font still gives the cell's size. The rectangle, colours and
        // recorded text are kept.
        hideCursor(s, v);
        v.font = &ariel18;
        v.x = v.y = 0;
        v.mode = 0;
        v.cursorMode = 0;
        return 0;
    });
}

void gsetvp(GXT xs, GYT ys, GXT xe, GYT ye)
{
    locked([=](State& s) {
        setRectangle(s, currentViewport(s), xs, ys, xe, ye);
        return 0;
    });
}

void gsetvp_vp(SGUCHAR vp, GXT xs, GYT ys, GXT xe, GYT ye)
{
    locked([=](State& s) {
        if (Viewport* v = viewportAt(s, vp))
            setRectangle(s, *v, xs, ys, xe, ye);
        return 0;
    });
}

GXT ggetvpw_vp(SGUCHAR vp)
{
    return locked([vp](State& s) {
        const Viewport* v = viewportAt(s, vp);
        return GXT(v ? v->right - v->left + 1 : 0);
    });
}

GYT ggetvph_vp(SGUCHAR vp)
{
    return locked([vp](State& s) {
        const Viewport* v = viewportAt(s, vp);
        return GYT(v ? v->bottom - v->top + 1 : 0);
    });
}

GXT ggetvpw()
{
    // The inner locked call finishes and releases the mutex before ggetvpw_vp takes it again;
    // nesting them would deadlock. The other calls that pass the current viewport on work the same
    // way.
    return ggetvpw_vp(SGUCHAR(locked([](State& s) { return s.current; })));
}

GYT ggetvph()
{
    return ggetvph_vp(SGUCHAR(locked([](State& s) { return s.current; })));
}

void gclrvp_vp(SGUCHAR vp)
{
    locked([vp](State& s) {
        if (Viewport* v = viewportAt(s, vp))
            clearViewport(s, *v);
        return 0;
    });
}

void gclrvp()
{
    locked([](State& s) {
        clearViewport(s, currentViewport(s));
        return 0;
    });
}

void gfillvp_vp(SGUCHAR vp, GXT xs, GYT ys, GXT xe, GYT ye, SGUINT pattern)
{
    locked([=](State& s) {
        Viewport* v = viewportAt(s, vp);
        int l, t, r, b;
        if (!v || !clip(*v, xs, ys, xe, ye, l, t, r, b))
            return 0;
        const uint32_t fg = opaque(foregroundOf(*v)), bg = opaque(backgroundOf(*v));
        // Only a solid fill hides what other viewports show, so a patterned one does not drop them
        // from the list.
        if (pattern == 0 || pattern == 0xFFFF) {
            fillScreen(s, l, t, r, b, pattern ? fg : bg);
            forgetCovered(s, *v, l, t, r, b);
        } else {
            for (int y = t; y <= b; ++y)
                for (int x = l; x <= r; ++x) {
                    // Tiles are anchored to the viewport's corner and not to the filled area, so
                    // neighbouring fills join up. Pixel (5, 2) uses bit 2 * 4 + 1 = 9, mask
                    // 0x0200.
                    const int bit = ((y - v->top) % 4) * 4 + (x - v->left) % 4;
                    s.drawing[size_t(y * kWidth + x)] = pattern >> bit & 1 ? fg : bg;
                }
        }
        v->inUse = true;
        drew(s);
        return 0;
    });
}

void gfillvp(GXT xs, GYT ys, GXT xe, GYT ye, SGUINT pattern)
{
    gfillvp_vp(SGUCHAR(locked([](State& s) { return s.current; })), xs, ys, xe, ye, pattern);
}

void ginvertvp_vp(SGUCHAR vp, GXT xs, GYT ys, GXT xe, GYT ye)
{
    locked([=](State& s) {
        Viewport* v = viewportAt(s, vp);
        int l, t, r, b;
        if (!v || !clip(*v, xs, ys, xe, ye, l, t, r, b))
            return 0;
        // The recorded text and the in-use flag stay as they are, and a second identical call
        // restores the pixels.
        invertScreen(s, l, t, r, b);
        drew(s);
        return 0;
    });
}

void ginvertvp(GXT xs, GYT ys, GXT xe, GYT ye)
{
    ginvertvp_vp(SGUCHAR(locked([](State& s) { return s.current; })), xs, ys, xe, ye);
}

void grectangle_vp(SGUCHAR vp, GXT xs, GYT ys, GXT xe, GYT ye)
{
    locked([=](State& s) {
        Viewport* v = viewportAt(s, vp);
        if (!v)
            return 0;
        const uint32_t fg = opaque(foregroundOf(*v));
        const int x0 = std::min(xs, xe), x1 = std::max(xs, xe), y0 = std::min(ys, ye), y1 = std::max(ys, ye);
        // Each side is a one pixel thick rectangle clipped on its own, so a side outside the
        // viewport vanishes instead of moving to its edge. In a 100 pixel wide viewport, x from 90
        // to 120 draws no right side.
        const int sides[4][4] = {{x0, y0, x1, y0}, {x0, y1, x1, y1}, {x0, y0, x0, y1}, {x1, y0, x1, y1}};
        for (const auto& side : sides) {
            int l, t, r, b;
            if (clip(*v, side[0], side[1], side[2], side[3], l, t, r, b))
                fillScreen(s, l, t, r, b, fg);
        }
        drew(s);
        return 0;
    });
}

void grectangle(GXT xs, GYT ys, GXT xe, GYT ye)
{
    grectangle_vp(SGUCHAR(locked([](State& s) { return s.current; })), xs, ys, xe, ye);
}

SGUINT gi_setmode_vp(SGUCHAR vp, SGUINT mode)
{
    return locked([=](State& s) {
        Viewport* v = viewportAt(s, vp);
        if (!v)
            return SGUINT(0);
        const SGUINT previous = v->mode;
        v->mode = mode;
        // The viewport list includes the mode, so the next flush has to write it although no pixel
        // changed.
        s.changed = true;
        return previous;
    });
}

SGUINT gi_setmode(SGUINT mode)
{
    return gi_setmode_vp(SGUCHAR(locked([](State& s) { return s.current; })), mode);
}

PGFONT gselfont_vp(SGUCHAR vp, PGFONT font)
{
    // The return type is spelled out because nullptr and previous would otherwise deduce different
    // types.
    return locked([=](State& s) -> PGFONT {
        Viewport* v = viewportAt(s, vp);
        if (!v)
            return nullptr;
        const PGFONT previous = v->font;
        // A null font makes this a plain query. For a real one the cursor is hidden first, while
        // the old font still gives its cell size.
        if (font) {
            hideCursor(s, *v);
            v->font = font;
            s.changed = true;
        }
        return previous;
    });
}

PGFONT gselfont(PGFONT font)
{
    return gselfont_vp(SGUCHAR(locked([](State& s) { return s.current; })), font);
}

GXT ggetfw()
{
    return locked(
        [](State& s) { return GXT(currentViewport(s).font ? currentViewport(s).font->symwidth : 0); });
}

GYT ggetfh()
{
    return locked(
        [](State& s) { return GYT(currentViewport(s).font ? currentViewport(s).font->symheight : 0); });
}

GXT gi_getsymw(uint16_t ch)
{
    return locked([ch](State& s) { return GXT(advanceOf(currentViewport(s).font, ch)); });
}

SGUCHAR gselcp(SGUCHAR codepage)
{
    return locked([codepage](State& s) {
        const SGUCHAR previous = s.codepage;
        s.codepage = codepage;
        return previous;
    });
}

GCOLOR gsetcolorb_vp(SGUCHAR vp, GCOLOR colour)
{
    return locked([=](State& s) {
        Viewport* v = viewportAt(s, vp);
        if (!v)
            return GCOLOR(0);
        const GCOLOR previous = v->background;
        // Affects later drawing only. Colours are not in the viewport list, so changed is left
        // alone, unlike for a mode or font.
        v->background = colour;
        return previous;
    });
}

GCOLOR gsetcolorf_vp(SGUCHAR vp, GCOLOR colour)
{
    return locked([=](State& s) {
        Viewport* v = viewportAt(s, vp);
        if (!v)
            return GCOLOR(0);
        const GCOLOR previous = v->foreground;
        v->foreground = colour;
        return previous;
    });
}

GCOLOR gsetcolorb(GCOLOR colour)
{
    return gsetcolorb_vp(SGUCHAR(locked([](State& s) { return s.current; })), colour);
}

GCOLOR gsetcolorf(GCOLOR colour)
{
    return gsetcolorf_vp(SGUCHAR(locked([](State& s) { return s.current; })), colour);
}

void gputs_vp(SGUCHAR vp, const char* text)
{
    locked([=](State& s) {
        if (Viewport* v = viewportAt(s, vp))
            putText(s, *v, text);
        return 0;
    });
}

void gputs(const char* text)
{
    locked([=](State& s) {
        putText(s, currentViewport(s), text);
        return 0;
    });
}

void gputchw(uint16_t ch)
{
    locked([=](State& s) {
        Viewport& v = currentViewport(s);
        hideCursor(s, v);
        // Skips putText's alignment step, so a single character lands at the current position even
        // in a centred or right-aligned viewport.
        putChar(s, v, ch);
        v.inUse = true;
        showCursor(s, v);
        drew(s);
        return 0;
    });
}

void gsetpos_vp(SGUCHAR vp, GXT x, GYT y)
{
    locked([=](State& s) {
        if (Viewport* v = viewportAt(s, vp))
            moveText(s, *v, x, y);
        return 0;
    });
}

void gsetcpos_vp(SGUCHAR vp, GXT column, GYT row)
{
    locked([=](State& s) {
        // Cells are measured with the font's widest glyph: at 8 by 16, column 3 and row 2 give
        // (24, 32). Without a font there is no cell size and the call is ignored.
        if (Viewport* v = viewportAt(s, vp); v && v->font)
            moveText(s, *v, std::min(column * v->font->symwidth, 0x7FFF),
                std::min(row * v->font->symheight, 0x7FFF));
        return 0;
    });
}

GXT gpstrlen_vp(SGUCHAR vp, const char* text)
{
    return locked([=](State& s) {
        const Viewport* v = viewportAt(s, vp);
        if (!v || !text)
            return GXT(0);
        int widest = 0;
        for (const char* line = text; line;
             line = std::strchr(line, '\n') ? std::strchr(line, '\n') + 1 : nullptr)
            widest = std::max(widest, lineWidth(v->font, line));
        return GXT(std::min(widest, 0xFFFF));
    });
}

void gputfsym_vp(SGUCHAR vp, GXT x, GYT y, SGUINT index, PGFONT font)
{
    locked([=](State& s) {
        Viewport* v = viewportAt(s, vp);
        // A symbol the font lacks draws nothing here, whereas putChar would draw a box for it.
        if (!v || !glyphOf(font, index))
            return 0;
        drawGlyph(s, *v, x, y, font, index);
        v->inUse = true;
        drew(s);
        return 0;
    });
}

void gputfsym(GXT x, GYT y, SGUINT index, PGFONT font)
{
    gputfsym_vp(SGUCHAR(locked([](State& s) { return s.current; })), x, y, index, font);
}

PGSYMHEAD ggetfsymw(SGUINT index, PGFONT font)
{
    // Takes no lock because it reads the font and not State. The result points into the font's own
    // glyph table, so it is valid as long as the font is.
    const GGLYPH* g = glyphOf(font, index);
    return g ? &g->head : nullptr;
}

void gi_setcursor(SGUCHAR mode)
{
    locked([mode](State& s) {
        Viewport& v = currentViewport(s);
        const bool was = v.cursorShown;
        // Hiding first lets showCursor start afresh at the current text position, and a mode
        // without GCURON leaves the cursor off.
        hideCursor(s, v);
        v.cursorMode = mode;
        showCursor(s, v);
        if (was || v.cursorShown)
            drew(s);
        return 0;
    });
}

void gcursorblink()
{
    locked([](State& s) {
        Viewport& v = currentViewport(s);
        if (!(v.cursorMode & GCURON))
            return 0;
        // Each call flips between shown and hidden, so the caller's timing sets the blink rate.
        // cursorMode keeps GCURON throughout, which lets the next call or the next text bring the
        // cursor back.
        if (v.cursorShown)
            hideCursor(s, v);
        else
            showCursor(s, v);
        drew(s);
        return 0;
    });
}
