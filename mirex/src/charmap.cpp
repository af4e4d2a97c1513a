// The burn-in glyphs: bold segment figures in rows 2 to 15, anti-aliased by area coverage.
#include "mirex/charmap.h"

#include <array>
#include <cstddef>
#include <utility>

namespace {

struct Box
{
    float x0, y0, x1, y1;
};

// Segments of the figures: top, upper right, lower right, bottom, lower left, upper left, middle.
constexpr Box kTop = {6, 2, 18, 4.5f};
constexpr Box kUpperRight = {15.5f, 2, 18, 9};
constexpr Box kLowerRight = {15.5f, 9, 18, 16};
constexpr Box kBottom = {6, 13.5f, 18, 16};
constexpr Box kLowerLeft = {6, 9, 8.5f, 16};
constexpr Box kUpperLeft = {6, 2, 8.5f, 9};
constexpr Box kMiddle = {6, 7.75f, 18, 10.25f};
constexpr Box kSegments[7] = {kTop, kUpperRight, kLowerRight, kBottom, kLowerLeft, kUpperLeft, kMiddle};

// Segment bits (top = bit 0 ... middle = bit 6) of the digits 0-9 and the dash.
constexpr unsigned kDigitSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

constexpr Box kUpperDot = {10.5f, 5, 13.5f, 8};
constexpr Box kLowerDot = {10.5f, 11, 13.5f, 14};
constexpr Box kComma = {10, 14, 12, 16};
constexpr Box kStarBoxes[3]
    = {{10.75f, 4.5f, 13.25f, 13.5f}, {7.5f, 7.75f, 16.5f, 10.25f}, {9, 6.5f, 15, 11.5f}};

constexpr bool inside(const Box& b, float x, float y)
{
    return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1;
}

constexpr bool covered(int glyph, float x, float y)
{
    if (glyph < 10 || glyph == kGlyphDash) {
        const unsigned bits = glyph < 10 ? kDigitSegments[glyph] : 0x40;
        for (int s = 0; s < 7; ++s)
            if ((bits >> s & 1) && inside(kSegments[s], x, y))
                return true;
        return false;
    }
    switch (glyph) {
    case kGlyphColon:
        return inside(kUpperDot, x, y) || inside(kLowerDot, x, y);
    case kGlyphSemicolon:
        return inside(kUpperDot, x, y) || inside(kLowerDot, x, y) || inside(kComma, x, y);
    case kGlyphStar:
        return inside(kStarBoxes[0], x, y) || inside(kStarBoxes[1], x, y) || inside(kStarBoxes[2], x, y);
    default:
        return false;
    }
}

using Row = std::array<unsigned char, kGlyphWidth>;

// One row of one glyph. Each row is a constant of its own, so no single evaluation exceeds the
// constexpr step limits of the compilers.
template <int Glyph, int Y> constexpr Row renderRow()
{
    Row row {};
    constexpr int kSub = 4; // 4 x 4 samples per pixel
    for (int x = 0; x < kGlyphWidth; ++x) {
        int hits = 0;
        for (int sy = 0; sy < kSub; ++sy)
            for (int sx = 0; sx < kSub; ++sx)
                hits += covered(Glyph, x + (sx + 0.5f) / kSub, Y + (sy + 0.5f) / kSub);
        row[std::size_t(x)] = static_cast<unsigned char>((hits * 3 + kSub * kSub / 2) / (kSub * kSub));
    }
    return row;
}

template <int Glyph, int Y> constexpr Row kRow = renderRow<Glyph, Y>();

using Map = std::array<unsigned char, kGlyphCount * kGlyphHeight * kGlyphWidth>;

template <int... Rows> constexpr Map render(std::integer_sequence<int, Rows...>)
{
    Map map {};
    const Row* rows[] = {&kRow<Rows / kGlyphHeight, Rows % kGlyphHeight>...};
    for (std::size_t r = 0; r < sizeof...(Rows); ++r)
        for (std::size_t x = 0; x < std::size_t(kGlyphWidth); ++x)
            map[r * std::size_t(kGlyphWidth) + x] = (*rows[r])[x];
    return map;
}

} // namespace

constinit const std::array<unsigned char, kGlyphCount* kGlyphHeight* kGlyphWidth> CharMap
    = render(std::make_integer_sequence<int, kGlyphCount * kGlyphHeight>());
