// What the simulated LCD shows, for tests, tools and benchmarks (the panel's own code never calls this).
#pragma once

#include "ramtex/ramtex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ramtexsim {

constexpr const char* kScreenEnvironment = "RAMTEX_SCREEN_PNG";

struct Viewport
{
    int number = 0;
    int left = 0, top = 0, right = 0, bottom = 0; // screen pixels, inclusive
    std::string font; // the font's name
    unsigned mode = 0;
    GCOLOR foreground = 0, background = 0;
    int x = 0, y = 0; // text position in viewport pixels
    std::string text; // code page 437 bytes written since the viewport was last cleared
    bool inUse = false; // set, cleared or written since ginit, and not painted over by another viewport
    bool cursorShown = false;
    bool clipped = false; // a character of `text` reached past the right or bottom edge: the text is cut
};

Viewport viewport(int vp); // a number out of range gives number -1
std::vector<Viewport> viewportsInUse();
int currentViewport();
bool updateHeld();
uint64_t
flushCount(); // times the LCD was brought up to date (ghw_setupdate(1), ghw_dispon, immediate drawing)
uint64_t screenWrites(); // PNG files written

// The LCD as shown (0xFFRRGGBB, row by row) and one pixel of it (0 outside).
std::vector<uint32_t> screen();
uint32_t pixel(int x, int y);
// The pixels drawn so far, shown or held back.
std::vector<uint32_t> drawing();

// Writes the LCD as shown to `path` as a PNG (temporary file and rename) and the viewport list beside it;
// false with a reason on failure.
bool writeScreen(const std::string& path, std::string* error = nullptr);
// The viewport list as the text file holds it: a line "flush <n>", then per viewport in use
// "vp <n> <left>,<top> <right>,<bottom> font <name> mode 0x<mode> text \"<text as UTF-8>\"".
std::string viewportList();
// The text file written beside a PNG.
std::string textPathFor(const std::string& pngPath);

// Code page 437 byte to Unicode, and a code page 437 text as UTF-8.
char32_t cp437ToUnicode(uint8_t byte);
std::string cp437ToUtf8(const std::string& text);

} // namespace ramtexsim
