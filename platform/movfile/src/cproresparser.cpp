// Field pairing for interlaced ProRes frames (frame: size, 'icpf', frame header, one picture per field).
#include "movfile/cproresparser.h"

#include "fieldorder.h"

#include <cstdint>
#include <cstring>

namespace {

// Carries the second field of one interlaced frame into a later one. GetSecondField copies the
// field out and Coalesce writes it over another frame's second picture; both locate pictures
// through interlacedLayout, which checks each size before using it as an offset. To keep a frame's
// own second field, call GetSecondField before Coalesce overwrites it.
std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Where the two pictures of an interlaced frame lie; false for anything else.
struct FieldLayout
{
    std::uint32_t first; // offset of picture 1
    std::uint32_t second; // offset of picture 2
    std::uint32_t secondSize;
};

bool interlacedLayout(const unsigned char* data, unsigned size, FieldLayout& out)
{
    if (!data || size < 28 || std::memcmp(data + 4, "icpf", 4) != 0)
        return false;
    const std::uint32_t frameSize = be32(data);
    if (frameSize < 28 || frameSize > size)
        return false;
    const std::uint32_t headerSize = (std::uint32_t(data[8]) << 8) | data[9];
    if (headerSize < 13 || headerSize > frameSize - 8)
        return false;
    const int interlace = movfile::proResInterlaceMode(data, size);
    if (interlace != 1 && interlace != 2)
        return false;
    const std::uint32_t first = 8 + headerSize;
    // Five bytes are the least needed to read a picture's header-size byte and the 32-bit size
    // after it.
    if (frameSize - first < 5)
        return false;
    const std::uint32_t firstSize = be32(data + first + 1);
    // The top five bits of the first byte give the picture header's size, so 0x40 means 8, and the
    // picture must be at least that long.
    if (firstSize < std::uint32_t(data[first] >> 3) || firstSize < 5 || firstSize > frameSize - first)
        return false;
    const std::uint32_t second = first + firstSize;
    if (frameSize - second < 5)
        return false;
    const std::uint32_t secondSize = be32(data + second + 1);
    if (secondSize < std::uint32_t(data[second] >> 3) || secondSize < 5 || secondSize > frameSize - second)
        return false;
    out = {first, second, secondSize};
    return true;
}

} // namespace

void CProResParser::Initialize()
{
    _field.clear();
    _haveField = false;
}

bool CProResParser::GetSecondField(const unsigned char* data, unsigned size)
{
    FieldLayout layout;
    if (!interlacedLayout(data, size, layout)) {
        // A rejected frame also discards a field kept earlier, so it cannot be paired across the
        // gap.
        _haveField = false;
        return false;
    }
    _field.assign(data + layout.second, data + layout.second + layout.secondSize);
    _haveField = true;
    return true;
}

unsigned CProResParser::Coalesce(unsigned char* data, unsigned size, unsigned capacity)
{
    if (!_haveField)
        return 0;
    // Cleared before the checks, so a failed call uses up the field too.
    _haveField = false;
    FieldLayout layout;
    if (!interlacedLayout(data, size, layout))
        return 0;
    // With the second picture at 1156 and a kept field of 900 bytes, the frame becomes 2056 bytes,
    // whatever its old size; it may grow up to capacity.
    const std::uint64_t newSize = std::uint64_t(layout.second) + _field.size();
    if (newSize > capacity)
        return 0;
    std::memcpy(data + layout.second, _field.data(), _field.size());
    data[0] = std::uint8_t(newSize >> 24);
    data[1] = std::uint8_t(newSize >> 16);
    data[2] = std::uint8_t(newSize >> 8);
    data[3] = std::uint8_t(newSize);
    return unsigned(newSize);
}
