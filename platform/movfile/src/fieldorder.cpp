// Which field of an interlaced picture comes first: the 'fiel' atom's codes and the ProRes frame header.
#include "fieldorder.h"

#include <cstring>

namespace movfile {

namespace {

struct FielCode
{
    std::uint8_t detail;
    int dominance;
    bool written; // the code this library writes for the dominance
};

// clang-format off
constexpr FielCode kFielCodes[] = {
    {9,  1, true},  // woven, top field first
    {14, 2, true},  // woven, bottom field first
    {1,  1, false}, // one field after the other, top first (and what this library wrote before)
    {6,  2, false}, // one field after the other, bottom first
};
// clang-format on

} // namespace

std::uint8_t fielDetailFor(int fieldDominance)
{
    for (const FielCode& c : kFielCodes) {
        if (c.written && c.dominance == fieldDominance)
            return c.detail;
    }
    return 0;
}

int dominanceOfFielDetail(std::uint8_t detail)
{
    for (const FielCode& c : kFielCodes) {
        if (c.detail == detail)
            return c.dominance;
    }
    return 1;
}

int proResInterlaceMode(const unsigned char* data, std::size_t size)
{
    if (!data || size < kProResHeadBytes || std::memcmp(data + 4, "icpf", 4) != 0)
        return -1;
    // The frame header's size, then its flags byte at header offset 12.
    const unsigned headerSize = (unsigned(data[8]) << 8) | data[9];
    if (headerSize < 13)
        return -1;
    const int mode = (data[20] >> 2) & 3;
    return mode == 3 ? -1 : mode;
}

} // namespace movfile
