// What the LCD shows, for observers: the viewport list, the PNG of the screen, and the in-process view.
#include "cp437.h"
#include "ramtexstate.h"

#include "ramtex/ramtexsim.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace ramtex {

namespace {

// Reads errno as it stands at the call, so call it straight after the failing function.
std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Writes `body` through a temporary file and rename, so a reader never sees half of it.
bool replaceFile(const std::string& path, const std::function<bool(std::FILE*)>& body, std::string* error)
{
    // The temporary sits beside the target, so the rename stays within one file system. The
    // process id keeps two processes writing the same path from sharing a temporary.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        if (error)
            *error = errnoText("cannot create " + temporary);
        return false;
    }
    const bool written = body(file);
    // Buffered bytes may reach the disk only in fclose, so a full disk can first show here. The
    // file is closed even when `body` failed.
    const bool closed = std::fclose(file) == 0;
    // The rename runs only after a complete write and a good close; until then any earlier file at
    // `path` stays as it was.
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error)
            *error = errnoText("cannot write " + path);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// `pixels` must hold kWidth * kHeight values. The flush number goes into the PNG as text, so it
// can be matched with the "flush" line of the viewport list.
bool writePng(std::FILE* file, const uint32_t* pixels, uint64_t flush)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports errors by longjmp; nothing here owns memory across it but the rows buffer below.
    std::unique_ptr<uint8_t[]> row(new uint8_t[kWidth * 3]);
    // An error in a later libpng call returns here with a nonzero value; false then makes
    // replaceFile drop the temporary.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fast: one flush of the LCD should cost a few milliseconds at most.
    png_set_compression_level(png, Z_BEST_SPEED);
    // Sub stores each byte as its difference from the pixel to the left, so runs of one colour
    // become zeros and pack well even at the fastest level.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    std::string flushText = std::to_string(flush);
    png_text text {};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Flush");
    text.text = flushText.data();
    // Must come before png_write_info, which puts this text ahead of the image rows.
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) {
        // Each pixel loses its top byte and is stored as red, green, blue: 0xFF019CDC becomes 01
        // 9C DC.
        const uint32_t* in = pixels + y * kWidth;
        uint8_t* out = row.get();
        for (int x = 0; x < kWidth; ++x) {
            *out++ = uint8_t(in[x] >> 16);
            *out++ = uint8_t(in[x] >> 8);
            *out++ = uint8_t(in[x]);
        }
        png_write_row(png, row.get());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Copies one viewport for use after the mutex is released. `number` is not checked here and must
// be within 0 to GNUMVP - 1.
ramtexsim::Viewport describe(const State& s, int number)
{
    const Viewport& v = s.viewports[size_t(number)];
    ramtexsim::Viewport out;
    out.number = number;
    out.left = v.left;
    out.top = v.top;
    out.right = v.right;
    out.bottom = v.bottom;
    out.font = v.font && v.font->name ? v.font->name : "";
    out.mode = v.mode;
    out.foreground = v.foreground;
    out.background = v.background;
    out.x = v.x;
    out.y = v.y;
    out.text = v.text;
    // Viewport 0 counts as in use even when its own flag is off, so it appears in each listing.
    out.inUse = v.inUse || number == 0;
    out.clipped = v.clipped;
    out.cursorShown = v.cursorShown;
    return out;
}

} // namespace

std::string viewportListLocked(const State& s)
{
    std::string out = "flush " + std::to_string(s.flushes) + "\n";
    for (int n = 0; n < GNUMVP; ++n) {
        const ramtexsim::Viewport v = describe(s, n);
        if (!v.inUse)
            continue;
        char line[160];
        // Only the fixed fields go through this buffer. The text is appended separately because it
        // can be longer than 160 bytes.
        std::snprintf(line, sizeof line, "vp %d %d,%d %d,%d font %s mode 0x%X text \"", n, v.left, v.top,
            v.right, v.bottom, v.font.c_str(), v.mode);
        out += line;
        // Escaping works on the UTF-8 bytes: multi-byte characters use only bytes from 0x80 up, so
        // none is mistaken for a quote or backslash. Ab"c is listed as Ab\"c.
        for (char c : ramtexsim::cp437ToUtf8(v.text)) {
            if (c == '"' || c == '\\')
                out += '\\';
            if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else
                out += c;
        }
        out += "\"\n";
    }
    return out;
}

bool writeScreenLocked(State& s, const std::string& path, std::string* error)
{
    // Built once before either file is opened, from the same locked state as the PNG.
    const std::string list = viewportListLocked(s);
    // The list first: a reader that sees a new PNG finds a list at least as new beside it.
    return replaceFile(
               ramtexsim::textPathFor(path),
               [&](std::FILE* f) { return std::fwrite(list.data(), 1, list.size(), f) == list.size(); },
               error)
        && replaceFile(
            path, [&](std::FILE* f) { return writePng(f, s.shown.data(), s.flushes); }, error);
}

} // namespace ramtex

namespace ramtexsim {

using ramtex::State;

namespace {

// Holds the mutex while `f` runs and returns its result by value. The mutex is not recursive, so
// `f` must call the ramtex functions and not the public ones below, which would lock again.
template <typename F> auto locked(F f)
{
    std::lock_guard lock(ramtex::mutex());
    return f(ramtex::state());
}

} // namespace

// A number outside the table gives a default viewport with number -1, without taking the lock.
Viewport viewport(int vp)
{
    if (vp < 0 || vp >= GNUMVP) {
        Viewport none;
        none.number = -1;
        return none;
    }
    return locked([vp](State& s) { return ramtex::describe(s, vp); });
}

std::vector<Viewport> viewportsInUse()
{
    return locked([](State& s) {
        std::vector<Viewport> out;
        for (int n = 0; n < GNUMVP; ++n)
            if (Viewport v = ramtex::describe(s, n); v.inUse)
                out.push_back(std::move(v));
        return out;
    });
}

int currentViewport()
{
    return locked([](State& s) { return s.current; });
}

bool updateHeld()
{
    return locked([](State& s) { return s.held; });
}

uint64_t flushCount()
{
    return locked([](State& s) { return s.flushes; });
}

uint64_t screenWrites()
{
    return locked([](State& s) { return s.writes; });
}

std::vector<uint32_t> screen()
{
    return locked([](State& s) { return std::vector<uint32_t>(s.shown.begin(), s.shown.end()); });
}

// Can differ from screen() while updates are held.
std::vector<uint32_t> drawing()
{
    return locked([](State& s) { return std::vector<uint32_t>(s.drawing.begin(), s.drawing.end()); });
}

uint32_t pixel(int x, int y)
{
    // Outside the screen the answer is 0, which differs from opaque black, 0xFF000000.
    if (x < 0 || y < 0 || x >= ramtex::kWidth || y >= ramtex::kHeight)
        return 0;
    return locked([=](State& s) { return s.shown[size_t(y * ramtex::kWidth + x)]; });
}

// The mutex stays held until both files are written, so other users of the state wait for the
// disk.
bool writeScreen(const std::string& path, std::string* error)
{
    return locked([&](State& s) { return ramtex::writeScreenLocked(s, path, error); });
}

std::string viewportList()
{
    return locked([](State& s) { return ramtex::viewportListLocked(s); });
}

std::string textPathFor(const std::string& pngPath)
{
    const std::string png = ".png";
    // "lcd.png" gives "lcd.txt". A bare ".png", another ending or "lcd.PNG" keeps its whole name
    // and gains ".txt". The size test also keeps the subtraction from wrapping.
    if (pngPath.size() > png.size() && pngPath.compare(pngPath.size() - png.size(), png.size(), png) == 0)
        return pngPath.substr(0, pngPath.size() - png.size()) + ".txt";
    return pngPath + ".txt";
}

char32_t cp437ToUnicode(uint8_t byte)
{
    return ramtex::kCp437[byte];
}

std::string cp437ToUtf8(const std::string& text)
{
    std::string out;
    // Unsigned, because a signed char from 0x80 up would become a negative table index.
    for (unsigned char byte : text) {
        // A zero byte becomes a space, so the result holds no NUL from it.
        const char32_t c = byte == 0 ? U' ' : ramtex::kCp437[byte];
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // Two bytes: U+00E9 becomes C3 A9.
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else {
            // Three bytes: U+2588 becomes E2 96 88.
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace ramtexsim
