// UTF-8 to code page 437: bounded copies that never split a sequence.
#include "mirex/cp437.h"

#include <array>
#include <cstring>

namespace {

// Bytes that follow a UTF-8 lead byte; a stray continuation byte counts as a sequence of one.
constexpr std::array<unsigned char, 256> makeTrailingBytes()
{
    std::array<unsigned char, 256> t {};
    // The limits follow the leading one bits: 0xC3 gives 1, 0xE2 gives 2. Longer leads are counted
    // too, so that a sequence decode() cannot read is still copied or left out whole.
    for (int b = 0; b < 256; ++b)
        t[b] = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
    return t;
}
constexpr std::array<unsigned char, 256> trailingBytesForUTF8 = makeTrailingBytes();

// Code points of code page 437 bytes 0x80 to 0xFE (0xFF, the no-break space, is left unmapped).
// clang-format off
constexpr char16_t kUpperHalf[127] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0,
};
// clang-format on

// Decodes a well-formed two- or three-byte sequence; 0 for anything else.
char32_t decode(const unsigned char* s, int length)
{
    for (int i = 1; i < length; ++i)
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, hence the limit 0xC2. The bytes 0xC3
    // 0xA9 give 3 << 6 | 0x29 = 0xE9.
    if (length == 2 && (s[0] & 0xE0) == 0xC0 && s[0] >= 0xC2)
        return char32_t(s[0] & 0x1F) << 6 | (s[1] & 0x3F);
    if (length == 3 && (s[0] & 0xF0) == 0xE0) {
        const char32_t cp = char32_t(s[0] & 0x0F) << 12 | char32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
        // Values below 0x800 belong in two bytes, so a three-byte form of them is rejected as
        // overlong.
        return cp >= 0x800 ? cp : 0;
    }
    return 0;
}

// Length of the sequence at `s`, or 0 when the source ends (NUL) inside it.
int sequenceLength(const char* s)
{
    const int n = trailingBytesForUTF8[static_cast<unsigned char>(*s)] + 1;
    // Stopping at the first NUL keeps the scan from reading past the end of the text when a lead
    // byte promises more than is there.
    for (int i = 1; i < n; ++i)
        if (s[i] == '\0')
            return 0;
    return n;
}

} // namespace

int utf8_sequence_length(const char* text)
{
    return *text == '\0' ? 0 : sequenceLength(text);
}

bool map_utf8_to_codepage437(const char* sequence, int length, unsigned char* out)
{
    *out = 0;
    // ASCII is refused here as well, which is why a false result makes the copy below keep the
    // bytes as they are.
    if (length != 2 && length != 3)
        return false;
    const char32_t cp = decode(reinterpret_cast<const unsigned char*>(sequence), length);
    if (cp == 0)
        return false;
    // The index is the offset from 0x80: 0x00E9 stands at index 2 and becomes byte 0x82.
    for (int i = 0; i < 127; ++i) {
        if (kUpperHalf[i] == cp) {
            *out = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

void strncpyasutf8(char* destination, const char* source, int size)
{
    if (size <= 0)
        return;
    // Clearing the whole buffer supplies the terminator wherever the copy stops and leaves no old
    // bytes behind the text.
    std::memset(destination, 0, size_t(size));
    int room = size - 1;
    while (room != 0 && *source != '\0') {
        const int n = sequenceLength(source);
        if (n == 0 || n > room)
            break;
        std::memcpy(destination, source, size_t(n));
        destination += n;
        source += n;
        room -= n;
    }
}

void strncpyasutf8_map_cp437(char* destination, const char* source, int size)
{
    if (size <= 0)
        return;
    int room = size - 1;
    while (room != 0 && *source != '\0') {
        // Room is measured in UTF-8 bytes before mapping is tried, so a two-byte character ends
        // the copy when one byte is left, even if it has a one-byte form.
        const int n = sequenceLength(source);
        if (n == 0 || n > room)
            break;
        unsigned char mapped;
        if (map_utf8_to_codepage437(source, n, &mapped)) {
            *destination++ = static_cast<char>(mapped);
            room -= 1;
        } else {
            // ASCII and characters without a code page 437 byte go out unchanged, so the result
            // can hold both encodings.
            std::memcpy(destination, source, size_t(n));
            destination += n;
            room -= n;
        }
        source += n;
    }
    *destination = '\0';
}
