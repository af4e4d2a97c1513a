// Burn-in of a CRP188 time into v210, 8-bit Y'CbCr and RGB frame buffers.
#include "mirex/charmap.h"
#include "mirex/rp188.h"

#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Draws a line of text cells into a raw video frame in two stages. InitBurnIn scales the glyph
// bitmaps, converts them to the frame's pixel layout and keeps them in one buffer, together with
// the cell size and position. BurnTC then turns the time, the user bits or a number into glyph
// indices and copies the ready rows into the frame, so it needs a successful InitBurnIn first and
// a frame of that same format and size. The basic line is eleven cells, as in 01:02:03:04, and a
// field marker may add a twelfth.
constexpr int kCells = 11;

struct PixelFormat
{
    int bytesPerPixel; // 0: v210, laid out by groups of six pixels
    int levels[4];
};

bool pixelFormat(GRV2FrameBufferFormat format, PixelFormat& out)
{
    switch (format) {
    case GRV2_FBF_10BIT_YCBCR:
        out = {0, {64, 356, 648, 940}};
        return true;
    case GRV2_FBF_8BIT_YCBCR:
        out = {2, {16, 76, 134, 192}};
        return true;
    case GRV2_FBF_ARGB:
    case GRV2_FBF_ABGR:
        out = {4, {0, 85, 170, 255}};
        return true;
    case GRV2_FBF_10BIT_DPX:
        out = {4, {64, 356, 648, 940}};
        return true;
    default:
        return false;
    }
}

// A v210 group packs six pixels into 16 bytes, so 1920 pixels take 5120 bytes. Padding at the end
// of a line is not counted here; it belongs to the caller's pitch.
int lineBytes(GRV2FrameBufferFormat format, int width, const PixelFormat& pf)
{
    return format == GRV2_FBF_10BIT_YCBCR ? width * 16 / 6 : width * pf.bytesPerPixel;
}

uint32_t loadLE(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void storeLE(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (8 * i));
}

void storeBE(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (8 * (3 - i)));
}

void putField(char* word, int shift, int value)
{
    const uint32_t mask = 0x3ffu << shift;
    storeLE(word, (loadLE(word) & ~mask) | ((uint32_t(value) << shift) & mask));
}

// An index outside the glyph table becomes a blank, which keeps BurnTC from copying beyond the
// glyph buffer.
int glyphOf(int value)
{
    return value >= 0 && value < kGlyphCount ? value : kGlyphBlank;
}

} // namespace

// Three pixels fill two words: pixel 0 takes the two lower fields of the first, pixel 1 its top
// field and the lowest of the second, pixel 2 the rest. The position moves on by a word after
// pixels 1 and 2, so calls must run in order of x from the start of a group.
void CRP188::writeV210Pixel(char** position, int x, int chroma, int luma)
{
    char* word = *position;
    switch (x % 3) {
    case 0:
        putField(word, 0, chroma);
        putField(word, 10, luma);
        break;
    case 1:
        putField(word, 20, chroma);
        putField(word + 4, 0, luma);
        *position += 4;
        break;
    default:
        putField(word, 10, chroma);
        putField(word, 20, luma);
        *position += 4;
        break;
    }
}

bool CRP188::InitBurnIn(GRV2FrameBufferFormat format, SIZE size, int percentY)
{
    if (burnInReady && burnFormat == format && burnHeight == size.height && burnWidth == size.width)
        return true;
    PixelFormat pf;
    if (!pixelFormat(format, pf))
        return false;

    int horizontal, vertical;
    if (size.height <= 650) {
        horizontal = 1;
        vertical = 2;
    } else if (size.height <= 900) {
        horizontal = 2;
        vertical = 4;
    } else {
        vertical = 6;
        horizontal = size.width <= 1440 ? 2 : 3;
    }
    // The 24 pixels of a glyph row make four v210 groups, hence 64 bytes. Both figures are tied to
    // kGlyphWidth, since the loop below writes that many pixels, times the scale, to a row.
    const int rowBytes
        = format == GRV2_FBF_10BIT_YCBCR ? 64 * horizontal : 24 * horizontal * pf.bytesPerPixel;
    const int lines = kGlyphHeight * vertical;
    const int lineLength = lineBytes(format, size.width, pf);
    // The whole line of cells must fit the frame, or nothing is drawn.
    if (size.width <= 0 || kCells * rowBytes > lineLength || lines > size.height) {
        burnInReady = false;
        glyphs.reset();
        return false;
    }

    glyphs.reset(new (std::nothrow) char[size_t(kGlyphCount) * size_t(lines) * size_t(rowBytes)]);
    if (!glyphs) {
        burnInReady = false;
        return false;
    }
    glyphRowBytes = rowBytes;
    glyphLines = lines;
    for (int g = 0; g < kGlyphCount; ++g) {
        for (int line = 0; line < lines; ++line) {
            char* out = glyphs.get() + (size_t(g) * size_t(lines) + size_t(line)) * size_t(rowBytes);
            const unsigned char* src = &CharMap[size_t((g * kGlyphHeight + line / vertical) * kGlyphWidth)];
            char* position = out;
            for (int px = 0; px < kGlyphWidth * horizontal; ++px) {
                const int level = pf.levels[src[px / horizontal] & 3];
                switch (format) {
                case GRV2_FBF_10BIT_YCBCR:
                    writeV210Pixel(&position, px, 512, level);
                    break;
                case GRV2_FBF_8BIT_YCBCR:
                    out[2 * px] = static_cast<char>(128);
                    out[2 * px + 1] = static_cast<char>(level);
                    break;
                case GRV2_FBF_10BIT_DPX:
                    // Red, green and blue take ten bits each from the top, and the two lowest bits
                    // stay 0: level 940 becomes the bytes EB 3A CE B0.
                    storeBE(
                        out + 4 * px, uint32_t(level) << 22 | uint32_t(level) << 12 | uint32_t(level) << 2);
                    break;
                default:
                    out[4 * px] = 0;
                    out[4 * px + 1] = out[4 * px + 2] = out[4 * px + 3] = static_cast<char>(level);
                    break;
                }
            }
        }
    }

    burnFormat = format;
    burnHeight = size.height;
    burnWidth = size.width;
    burnInReady = true;
    burnX = (lineLength - kCells * glyphRowBytes) / 2;
    // Glyph rows start on a six-pixel group, so the target must too. At 1280x720 the centred
    // offset 1002 becomes 992.
    if (format == GRV2_FBF_10BIT_YCBCR)
        burnX -= burnX % 16;
    // Zero stands for 80 percent: 1080 lines give 864. The clamps below keep the cells within the
    // frame, so 100 percent of 486 lines ends at 450 with cells 36 lines high.
    burnY = percentY == 0 ? size.height * 8 / 10 : size.height * percentY / 100;
    if (burnY > size.height - glyphLines)
        burnY = size.height - glyphLines;
    if (burnY < 0)
        burnY = 0;
    return true;
}

void CRP188::CopyDigit(char* source, int rowBytes, int lines, char* destination, int pitch)
{
    for (int line = 0; line < lines; ++line)
        std::memcpy(
            destination + ptrdiff_t(line) * pitch, source + ptrdiff_t(line) * rowBytes, size_t(rowBytes));
}

// False can mean that nothing was drawn or that the time drawn is not valid, as the last line
// returns valid after the copy.
bool CRP188::BurnTC(char* frame, int pitch, TimecodeBurnMode mode, int value, bool fieldMarker)
{
    if (!burnInReady || !frame)
        return false;

    std::vector<int> cells;
    cells.reserve(12);
    const bool drop = FormatIsDropFrame(format);
    auto pairs = [&](unsigned a, unsigned b, unsigned c, unsigned d, unsigned aa, unsigned bb, unsigned cc,
                     unsigned dd) {
        const unsigned tens[4] = {a, b, c, d};
        const unsigned units[4] = {aa, bb, cc, dd};
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                cells.push_back(i == 3 && drop ? kGlyphSemicolon : kGlyphColon);
            cells.push_back(glyphOf(int(tens[i])));
            cells.push_back(glyphOf(int(units[i])));
        }
    };
    switch (mode) {
    case 0: {
        const bool marker = fieldMarker && FormatIs60_50fps(format);
        // At the 50 and 60 rates two frames share one shown number: frame 59 is drawn as 29 with a
        // star, frame 58 as 29 with a blank.
        const unsigned f = marker ? frames / 2 : frames;
        pairs(hours / 10, minutes / 10, seconds / 10, f / 10, hours % 10, minutes % 10, seconds % 10, f % 10);
        if (marker)
            cells.push_back(frames % 2 ? kGlyphStar : kGlyphBlank);
        break;
    }
    case 1:
        pairs(binaryGroups[7], binaryGroups[5], binaryGroups[3], binaryGroups[1], binaryGroups[6],
            binaryGroups[4], binaryGroups[2], binaryGroups[0]);
        break;
    case 3:
        cells = {kGlyphDash, kGlyphDash, kGlyphColon, kGlyphDash, kGlyphDash, kGlyphColon, kGlyphDash,
            kGlyphDash, kGlyphColon, kGlyphDash, kGlyphDash};
        break;
    default: {
        long long number;
        int digits;
        cells.push_back(kGlyphBlank);
        // INT_MIN asks for the frame count, drawn as seven digits between pairs of blanks. Other
        // values get a sign cell, nine digits and a blank, so both forms add up to eleven cells.
        if (value == INT_MIN) {
            unsigned count = 0;
            GetFrameCount(count);
            number = count;
            digits = 7;
            cells.push_back(kGlyphBlank);
        } else {
            number = value;
            digits = 9;
            if (number < 0) {
                cells.back() = kGlyphDash;
                number = -number;
            }
        }
        long long modulus = 1;
        for (int i = 0; i < digits; ++i)
            modulus *= 10;
        number %= modulus;
        for (long long place = modulus / 10; place > 0; place /= 10)
            cells.push_back(int(number / place % 10));
        cells.push_back(kGlyphBlank);
        if (digits == 7)
            cells.push_back(kGlyphBlank);
        break;
    }
    }

    // A twelfth cell that would leave the line is dropped; a pitch too short for the cells is refused.
    PixelFormat pf;
    pixelFormat(burnFormat, pf);
    const int lineLength = lineBytes(burnFormat, burnWidth, pf);
    // Eleven cells fit by the check in InitBurnIn. At the smallest scale they fill a 264-pixel
    // 8-bit line of 528 bytes, so a twelfth would run into the next line.
    while (int(cells.size()) > kCells && burnX + int(cells.size()) * glyphRowBytes > lineLength)
        cells.pop_back();
    if (pitch < burnX + int(cells.size()) * glyphRowBytes)
        return false;

    // The frame must hold at least burnY + glyphLines lines of pitch bytes; its size is not passed
    // in.
    char* destination = frame + ptrdiff_t(pitch) * burnY + burnX;
    for (int cell : cells) {
        CopyDigit(glyphs.get() + size_t(cell) * size_t(glyphLines) * size_t(glyphRowBytes), glyphRowBytes,
            glyphLines, destination, pitch);
        destination += glyphRowBytes;
    }
    return valid;
}

bool CRP188::BurnTC(GRV2FrameBufferFormat, SIZE, unsigned*)
{
    return false;
}

std::string CRP188::GetTimeCodeString(bool fieldMarker)
{
    const bool marker = fieldMarker && FormatIs60_50fps(format);
    const unsigned f = marker ? frames / 2 : frames;
    const unsigned values[4] = {hours, minutes, seconds, f};
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            text += i == 3 && FormatIsDropFrame(format) ? ';' : ':';
        const unsigned tens = values[i] / 10;
        // Tens of 10 to 15 give the characters after 9, from : to ?, and larger ones give =, so a
        // field stays two characters wide.
        text += tens > 15 ? '=' : char('0' + tens);
        text += char('0' + values[i] % 10);
    }
    if (marker)
        text += frames % 2 ? '>' : '=';
    return text;
}
