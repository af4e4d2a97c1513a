// Inner state of the graphics library, shared by its drawing and screen-writing sources.
#pragma once

#include "ramtex/ramtex.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace ramtex {

constexpr int kWidth = GDISPW;
constexpr int kHeight = GDISPH;
constexpr GCOLOR kDefaultForeground = 0xFFFFFFFF;
constexpr GCOLOR kDefaultBackground = 0xFF000000;
constexpr size_t kTextLimit = 256; // bytes of a viewport's text kept for observation

struct Viewport
{
    int left = 0, top = 0, right = kWidth - 1, bottom = kHeight - 1; // screen pixels, inclusive
    PGFONT font = &ariel18;
    SGUINT mode = 0;
    int x = 0, y = 0; // text position, viewport pixels
    GCOLOR foreground = kDefaultForeground;
    GCOLOR background = kDefaultBackground;
    SGUCHAR cursorMode = 0;
    bool cursorShown = false;
    int cursorX = 0, cursorY = 0; // where the shown cursor is
    std::string text;
    bool inUse = false;
    bool clipped = false; // a character of `text` reached past the right or bottom edge
};

struct State
{
    std::array<uint32_t, kWidth * kHeight> drawing {}; // what is drawn
    std::array<uint32_t, kWidth * kHeight> shown {}; // what the LCD shows
    std::array<Viewport, GNUMVP> viewports {};
    int current = 0;
    bool held = false;
    bool changed = false; // since the screen was last written out
    SGUCHAR codepage = 0;
    uint64_t flushes = 0;
    uint64_t writes = 0;

    State() { reset(); }
    void reset();
};

// The state, created on first use (also from static initialisers); callers hold mutex().
std::mutex& mutex();
State& state();

// Writes the shown screen as a PNG and the viewport list beside it, each through a temporary file.
bool writeScreenLocked(State& s, const std::string& path, std::string* error);
std::string viewportListLocked(const State& s);

} // namespace ramtex
