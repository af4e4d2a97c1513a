// The burn-in glyph table: 15 cells of 24 x 18 intensity levels (0 background to 3 full).
#pragma once

#include <array>

constexpr int kGlyphCount = 15;
constexpr int kGlyphWidth = 24;
constexpr int kGlyphHeight = 18;

// Glyph indices: 0-9 the digits, then these.
constexpr int kGlyphColon = 10;
constexpr int kGlyphSemicolon = 11;
constexpr int kGlyphDash = 12;
constexpr int kGlyphBlank = 13;
constexpr int kGlyphStar = 14;

// Glyph after glyph, row after row, one level per pixel.
extern const std::array<unsigned char, kGlyphCount * kGlyphHeight * kGlyphWidth> CharMap;
