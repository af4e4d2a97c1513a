// The LCD graphics library of the front panel: the panel's 320 by 240 LCD as a framebuffer with 30
// viewports, fonts and symbols. Each viewport has a rectangle (screen pixels, corners inclusive), a font,
// a mode (bit 0 inverse video, 0x04 centred and 0x08 right-aligned lines), a text position (the top left
// of the next character cell, in viewport pixels), a foreground and a background colour and a cursor.
// Text bytes are glyph indices into the font (code page 437); text never wraps or scrolls: what falls
// outside the viewport is clipped. Colours are 0xAARRGGBB; the alpha byte is ignored on the LCD.
//
// Drawing goes to the LCD at once unless ghw_setupdate(0) holds it back; ghw_setupdate(1) then shows
// everything held in one step (a flush). Every call is safe from static initialisation on, and nothing
// drawn ever reaches outside the framebuffer or the viewport table, whatever numbers it is given.
//
// What the LCD shows can be observed in the process (ramtexsim.h) and outside it: with RAMTEX_SCREEN_PNG
// naming a file, each flush that changed the screen writes it as a PNG and, beside it, a text file (the
// PNG's name with ".txt" in place of ".png") listing each viewport in use with its rectangle and text.
#pragma once

#include <cstdint>

typedef uint16_t GXT;
typedef uint16_t GYT;
typedef uint32_t GCOLOR;
typedef uint8_t SGUCHAR;
typedef uint16_t SGUINT;

constexpr GXT GDISPW = 320;
constexpr GYT GDISPH = 240;
constexpr SGUCHAR GNUMVP = 30;

// Mode bits (gi_setmode).
constexpr SGUINT GINVERSE = 0x0001;
constexpr SGUINT GALIGN_HCENTER = 0x0004;
constexpr SGUINT GALIGN_RIGHT = 0x0008;

// Cursor modes (gi_setcursor): the cursor shows while GCURON is set, as an inverted character cell.
constexpr SGUCHAR GCURON = 0x80;

// A symbol's header as ggetfsymw gives it. A one-colour symbol or glyph has its width in the first word and
// its height in the second; a colour symbol has 0 in the first word, its bits per pixel in the second and
// its width and height in the next two.
struct GSYMHEAD
{
    GXT cxpix;
    GYT cypix;
    GXT ccxpix;
    GYT ccypix;
};
typedef const GSYMHEAD* PGSYMHEAD;

// One glyph or symbol of a font: its header, where its pixels start in the font's data and whether the
// font lacks it (a box is drawn in its place).
struct GGLYPH
{
    GSYMHEAD head;
    uint32_t offset;
    uint8_t missing;
};

// A font, or a set of colour symbols. Pixels: 1 bit (rows padded to bytes, most significant bit first),
// 8 bits of coverage, or 32-bit 0xAARRGGBB stored as four bytes A, R, G, B. Each glyph is a whole cell:
// its width by the font's height. The conversion lets callers pass `ariel18` or `&ariel18`.
typedef struct _GFONT
{
    const char* name;
    GXT symwidth; // ggetfw: the widest glyph, or every glyph's width in a fixed-width font
    GYT symheight; // ggetfh
    uint8_t bits; // 1, 8 or 32
    uint8_t fixed; // every glyph has the same width
    SGUINT numsym; // glyphs 0 to numsym - 1
    const GGLYPH* glyphs;
    const uint8_t* data;

    constexpr operator const _GFONT*() const { return this; }
} GFONT;
typedef const GFONT* PGFONT;

// Fonts made from DejaVu at build time, and the unit's logos (symbol 0 of each).
extern const GFONT ariel18; // standard proportional font, 18 pixels high
extern const GFONT ms_ariel18; // fixed-width, for string cells
extern const GFONT Arial_Narrow_14x18; // narrow proportional, the status page
extern const GFONT ariel26aa; // 26 pixels, anti-aliased, the screen saver
extern const GFONT zel_logo_color; // the start-up logo, 296 x 124
extern const GFONT zel_logo_color2; // the screen saver's logo

// ---- set-up and updates
void ginit();
void ghw_setupdate(SGUCHAR on);
void ghw_dispon();

// ---- viewports
SGUCHAR gselvp(SGUCHAR vp); // returns the previous current viewport
void gresetvp(); // font, text position and mode back to their defaults
void gsetvp(GXT xs, GYT ys, GXT xe, GYT ye);
void gsetvp_vp(SGUCHAR vp, GXT xs, GYT ys, GXT xe, GYT ye);
GXT ggetvpw();
GYT ggetvph();
GXT ggetvpw_vp(SGUCHAR vp);
GYT ggetvph_vp(SGUCHAR vp);

// ---- clearing and filling (viewport coordinates); pattern 0 is the background, 0xFFFF the foreground,
// any other value a 4 x 4 tile whose bit (y % 4) * 4 + x % 4 set means foreground
void gclrvp();
void gclrvp_vp(SGUCHAR vp);
void gfillvp(GXT xs, GYT ys, GXT xe, GYT ye, SGUINT pattern);
void gfillvp_vp(SGUCHAR vp, GXT xs, GYT ys, GXT xe, GYT ye, SGUINT pattern);
void ginvertvp(GXT xs, GYT ys, GXT xe, GYT ye);
void ginvertvp_vp(SGUCHAR vp, GXT xs, GYT ys, GXT xe, GYT ye);
void grectangle(GXT xs, GYT ys, GXT xe, GYT ye);
void grectangle_vp(SGUCHAR vp, GXT xs, GYT ys, GXT xe, GYT ye);

// ---- modes, fonts and colours
SGUINT gi_setmode(SGUINT mode); // returns the previous mode
SGUINT gi_setmode_vp(SGUCHAR vp, SGUINT mode);
PGFONT gselfont(PGFONT font); // returns the previous font; null keeps it
PGFONT gselfont_vp(SGUCHAR vp, PGFONT font);
GXT ggetfw();
GYT ggetfh();
GXT gi_getsymw(uint16_t ch); // the width of one character of the current font
SGUCHAR gselcp(SGUCHAR codepage);
GCOLOR gsetcolorb(GCOLOR colour); // each returns the previous colour
GCOLOR gsetcolorf(GCOLOR colour);
GCOLOR gsetcolorb_vp(SGUCHAR vp, GCOLOR colour);
GCOLOR gsetcolorf_vp(SGUCHAR vp, GCOLOR colour);

// ---- text
void gputs(const char* text);
void gputs_vp(SGUCHAR vp, const char* text);
void gputchw(uint16_t ch);
void gsetpos_vp(SGUCHAR vp, GXT x, GYT y);
void gsetcpos_vp(SGUCHAR vp, GXT column, GYT row);
GXT gpstrlen_vp(SGUCHAR vp, const char* text); // width of the widest line in pixels

// ---- symbols (viewport coordinates, top left at x, y)
void gputfsym(GXT x, GYT y, SGUINT index, PGFONT font);
void gputfsym_vp(SGUCHAR vp, GXT x, GYT y, SGUINT index, PGFONT font);
PGSYMHEAD ggetfsymw(SGUINT index, PGFONT font); // null for a symbol the font lacks

// ---- cursor
void gi_setcursor(SGUCHAR mode);
void gcursorblink();
