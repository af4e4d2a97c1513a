// Build step of the graphics library: rasterises the panel's fonts from DejaVu with FreeType (code page 437,
// one whole character cell per glyph) and draws the unit's two logos, then writes them as C++ data.
//
//   ramtex_fontgen <output.cpp> <DejaVuSans.ttf> <DejaVuSansMono.ttf> <DejaVuSans-Bold.ttf>
#include "../src/cp437.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

enum FaceId { Sans, Mono, Bold };

struct FontRow
{
    const char* name;
    FaceId face;
    int cellHeight;
    int bits; // 1 or 8
    // Horizontal squeeze. DejaVu is wider than the appliance's fonts, whose widths the page layouts are
    // made for: the standard font keeps digits at 9 pixels (an octet "255." in its 32-pixel zone) and the
    // narrow font fits the longest format on the status page beside its source window.
    double xScale;
};

// clang-format off
const FontRow kFonts[] = {
    {"ariel18",            Sans, 18, 1, 0.88},
    {"ms_ariel18",         Mono, 18, 1, 1.0},
    {"Arial_Narrow_14x18", Sans, 18, 1, 0.72},
    {"ariel26aa",          Sans, 26, 8, 1.0},
};
// clang-format on

struct Glyph
{
    int width = 0;
    int height = 0;
    bool missing = false;
    bool colour = false;
    std::vector<uint8_t> pixels; // packed as the font's bits say
};

struct Font
{
    std::string name;
    int symwidth = 0;
    int symheight = 0;
    int bits = 1;
    bool fixed = false;
    std::vector<Glyph> glyphs;
};

[[noreturn]] void fail(const std::string& text)
{
    std::fprintf(stderr, "ramtex_fontgen: %s\n", text.c_str());
    std::exit(1);
}

// Coverage (0-255) of a rendered FreeType bitmap at (x, y).
int coverage(const FT_Bitmap& bitmap, int x, int y)
{
    if (x < 0 || y < 0 || x >= int(bitmap.width) || y >= int(bitmap.rows))
        return 0;
    const uint8_t* row = bitmap.buffer + y * bitmap.pitch;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        return (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    return row[x];
}

// The largest pixel size whose ascent and descent fit the cell.
int pixelSizeFor(FT_Face face, int cellHeight, int& ascent)
{
    for (int size = cellHeight; size > 4; --size) {
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
        ascent = int(face->size->metrics.ascender >> 6);
        const int descent = int(-face->size->metrics.descender >> 6);
        if (ascent + descent <= cellHeight)
            return size;
    }
    fail("no size fits");
}

Font rasterise(const FontRow& row, FT_Face face)
{
    Font font;
    font.name = row.name;
    font.symheight = row.cellHeight;
    font.bits = row.bits;
    int ascent = 0;
    pixelSizeFor(face, row.cellHeight, ascent);
    FT_Matrix squeeze {FT_Fixed(row.xScale * 65536), 0, 0, 0x10000};
    FT_Set_Transform(face, &squeeze, nullptr);
    const FT_Int32 load = FT_LOAD_RENDER | (row.bits == 1 ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);

    font.fixed = FT_IS_FIXED_WIDTH(face);
    for (int byte = 0; byte < 256; ++byte) {
        Glyph g;
        g.height = row.cellHeight;
        const char32_t code = ramtex::kCp437[byte] == 0 ? U' ' : ramtex::kCp437[byte];
        const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
        if (index == 0 || FT_Load_Glyph(face, index, load) != 0) {
            g.missing = true;
            g.width = row.cellHeight / 2;
            font.glyphs.push_back(g);
            continue;
        }
        const FT_GlyphSlot slot = face->glyph;
        g.width = std::max(1, int((slot->advance.x + 32) >> 6));
        std::vector<int> cell(size_t(g.width * g.height), 0);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                cell[size_t(y * g.width + x)]
                    = coverage(slot->bitmap, x - slot->bitmap_left, y - (ascent - slot->bitmap_top));
        if (row.bits == 1) {
            const int stride = (g.width + 7) / 8;
            g.pixels.assign(size_t(stride * g.height), 0);
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    if (cell[size_t(y * g.width + x)] >= 128)
                        g.pixels[size_t(y * stride + x / 8)] |= uint8_t(0x80 >> (x % 8));
        } else {
            for (int value : cell)
                g.pixels.push_back(uint8_t(value));
        }
        font.glyphs.push_back(std::move(g));
    }
    FT_Set_Transform(face, nullptr, nullptr);
    // Fixed width: every glyph as wide as the space; proportional: the cell width is the widest letter.
    if (font.fixed) {
        font.symwidth = font.glyphs[' '].width;
        for (Glyph& g : font.glyphs)
            if (g.missing)
                g.width = font.symwidth;
    } else {
        for (int c = 0x20; c < 0x7F; ++c)
            font.symwidth = std::max(font.symwidth, font.glyphs[size_t(c)].width);
    }
    return font;
}

// ---- the logos, drawn in ARGB

struct Canvas
{
    int width;
    int height;
    std::vector<uint32_t> argb;

    Canvas(int w, int h)
        : width(w)
        , height(h)
        , argb(size_t(w * h), 0)
    {
    }

    void blend(int x, int y, uint32_t colour, int alpha)
    {
        if (x < 0 || y < 0 || x >= width || y >= height || alpha <= 0)
            return;
        uint32_t& p = argb[size_t(y * width + x)];
        const int a0 = int(p >> 24);
        const int a = std::min(255, alpha);
        const int outA = a + a0 * (255 - a) / 255;
        auto channel = [&](int shift) {
            const int c = int(colour >> shift & 0xFF), c0 = int(p >> shift & 0xFF);
            return outA == 0 ? 0 : (c * a + c0 * a0 * (255 - a) / 255) / outA;
        };
        p = uint32_t(outA) << 24 | uint32_t(channel(16)) << 16 | uint32_t(channel(8)) << 8
            | uint32_t(channel(0));
    }

    // Fills where `inside(x, y)` holds, sampled 4 x 4 per pixel for smooth edges; `colourAt` may shade.
    template <typename Inside, typename Colour> void fill(Inside inside, Colour colourAt)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
                if (hits)
                    blend(x, y, colourAt(x, y), hits * 255 / 16);
            }
    }

    void text(
        FT_Face face, int pixelSize, int x, int baseline, const char* s, uint32_t colour, int tracking = 0)
    {
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize));
        for (; *s; ++s) {
            if (FT_Load_Char(face, FT_ULong(*s), FT_LOAD_RENDER) != 0)
                continue;
            const FT_GlyphSlot slot = face->glyph;
            for (int gy = 0; gy < int(slot->bitmap.rows); ++gy)
                for (int gx = 0; gx < int(slot->bitmap.width); ++gx)
                    blend(x + slot->bitmap_left + gx, baseline - slot->bitmap_top + gy, colour,
                        coverage(slot->bitmap, gx, gy));
            x += int(slot->advance.x >> 6) + tracking;
        }
    }
};

// The badge: a rounded square in the unit's blue, lighter at the top, with a white Z cut from three strokes.
void drawBadge(Canvas& c, double left, double top, double size)
{
    const double radius = size * 0.18;
    c.fill(
        [&](double x, double y) {
            const double dx = std::max({left + radius - x, x - (left + size - radius), 0.0});
            const double dy = std::max({top + radius - y, y - (top + size - radius), 0.0});
            return x >= left && x <= left + size && y >= top && y <= top + size
                && dx * dx + dy * dy <= radius * radius;
        },
        [&](int, int y) {
            const double t = std::clamp((y - top) / size, 0.0, 1.0);
            const int r = int(0x01 + t * (0x05 - 0x01)), g = int(0x9C - t * (0x9C - 0x5E)),
                      b = int(0xDC - t * (0xDC - 0xA8));
            return uint32_t(r << 16 | g << 8 | b);
        });
    const double m = size * 0.2, stroke = size * 0.14;
    const double x0 = left + m, x1 = left + size - m, y0 = top + m, y1 = top + size - m;
    c.fill(
        [&](double x, double y) {
            if (x < x0 || x > x1 || y < y0 || y > y1)
                return false;
            if (y <= y0 + stroke || y >= y1 - stroke)
                return true;
            // The diagonal from the top bar's right end to the bottom bar's left end.
            const double t = (y - y0) / (y1 - y0);
            const double centre = x1 - t * (x1 - x0);
            return std::abs(x - centre) <= stroke * 0.75;
        },
        [](int, int) { return 0xFFFFFFu; });
}

Glyph logo(FT_Face sans, FT_Face bold, bool large)
{
    Canvas c(large ? 296 : 120, large ? 124 : 44);
    if (large) {
        drawBadge(c, 4, 12, 100);
        c.text(bold, 50, 118, 62, "ZEL", 0xFFFFFF);
        c.text(bold, 30, 120, 96, "VIDEO", 0x019CDC, 2);
        c.fill([](double x, double y) { return x >= 118 && x <= 290 && y >= 104 && y <= 106; },
            [](int, int) { return 0x019CDCu; });
        c.text(sans, 13, 120, 121, "MIREX NOVA", 0xC8C8C8, 3);
    } else {
        drawBadge(c, 2, 2, 40);
        c.text(bold, 28, 48, 32, "ZEL", 0xFFFFFF);
    }
    Glyph g;
    g.colour = true;
    g.width = c.width;
    g.height = c.height;
    for (uint32_t p : c.argb)
        for (int shift : {24, 16, 8, 0})
            g.pixels.push_back(uint8_t(p >> shift));
    return g;
}

void emit(std::ofstream& out, const Font& font, int index)
{
    const std::string prefix = "f" + std::to_string(index);
    out << "const uint8_t " << prefix << "_data[] = {";
    std::vector<uint32_t> offsets;
    uint32_t offset = 0;
    int column = 0;
    for (const Glyph& g : font.glyphs) {
        offsets.push_back(offset);
        for (uint8_t byte : g.pixels) {
            out << (column++ % 24 == 0 ? "\n    " : "") << unsigned(byte) << ',';
        }
        offset += uint32_t(g.pixels.size());
    }
    if (offset == 0)
        out << "0";
    out << "\n};\n";
    out << "const GGLYPH " << prefix << "_glyphs[] = {\n";
    for (size_t i = 0; i < font.glyphs.size(); ++i) {
        const Glyph& g = font.glyphs[i];
        if (g.colour)
            out << "    {{0, 32, " << g.width << ", " << g.height << "}, " << offsets[i] << ", 0},\n";
        else
            out << "    {{" << g.width << ", " << g.height << ", 0, 0}, " << offsets[i] << ", "
                << (g.missing ? 1 : 0) << "},\n";
    }
    out << "};\n\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        fail(
            "usage: ramtex_fontgen <output.cpp> <DejaVuSans.ttf> <DejaVuSansMono.ttf> <DejaVuSans-Bold.ttf>");
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0)
        fail("FreeType does not start");
    FT_Face faces[3];
    for (int i = 0; i < 3; ++i)
        if (FT_New_Face(library, argv[2 + i], 0, &faces[i]) != 0)
            fail(std::string("cannot load ") + argv[2 + i]);

    std::vector<Font> fonts;
    for (const FontRow& row : kFonts)
        fonts.push_back(rasterise(row, faces[row.face]));
    for (bool large : {true, false}) {
        Font f;
        f.name = large ? "zel_logo_color" : "zel_logo_color2";
        f.bits = 32;
        f.glyphs.push_back(logo(faces[Sans], faces[Bold], large));
        f.symwidth = f.glyphs[0].width;
        f.symheight = f.glyphs[0].height;
        fonts.push_back(std::move(f));
    }

    const std::string path = argv[1];
    std::ofstream out(path + ".tmp");
    out << "// Generated by ramtex_fontgen from the DejaVu fonts: do not edit.\n"
           "#include \"ramtex/ramtex.h\"\n\nnamespace {\n\n";
    for (size_t i = 0; i < fonts.size(); ++i)
        emit(out, fonts[i], int(i));
    out << "} // namespace\n\n";
    for (size_t i = 0; i < fonts.size(); ++i) {
        const Font& f = fonts[i];
        out << "const GFONT " << f.name << " = {\"" << f.name << "\", " << f.symwidth << ", " << f.symheight
            << ", " << f.bits << ", " << (f.fixed ? 1 : 0) << ", " << f.glyphs.size() << ", f" << i
            << "_glyphs, f" << i << "_data};\n";
    }
    out.close();
    if (!out || std::rename((path + ".tmp").c_str(), path.c_str()) != 0)
        fail("cannot write " + path);
    for (FT_Face face : faces)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
