// Big-endian byte builder for atoms.
#include "atomwriter.h"

#include <algorithm>

namespace movfile {

// Appends big-endian atom data to one growing buffer. An Atom writes a zero size on construction
// and its destructor patches in the bytes appended since, so nested atoms must close before their
// parent.
void AtomWriter::pascal(std::string_view text, std::size_t field)
{
    // The length byte counts towards field: 32 leaves room for 31 bytes of text, and longer text
    // is cut.
    std::size_t max = field ? field - 1 : 255;
    std::size_t n = std::min(text.size(), max);
    u8(std::uint8_t(n));
    raw(text.data(), n);
    if (field)
        zeros(field - 1 - n);
}

void AtomWriter::unityMatrix()
{
    const std::uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (std::uint32_t v : m)
        u32(v);
}

void AtomWriter::patch32(std::size_t at, std::uint32_t v)
{
    _bytes[at] = std::uint8_t(v >> 24);
    _bytes[at + 1] = std::uint8_t(v >> 16);
    _bytes[at + 2] = std::uint8_t(v >> 8);
    _bytes[at + 3] = std::uint8_t(v);
}

AtomWriter::Atom::Atom(AtomWriter& w, std::uint32_t type)
    : _w(w)
    , _start(w.size())
{
    _w.u32(0);
    _w.u32(type);
}

AtomWriter::Atom::Atom(AtomWriter& w, std::uint32_t type, std::uint8_t version, std::uint32_t flags)
    : Atom(w, type)
{
    _w.u32((std::uint32_t(version) << 24) | (flags & 0xFFFFFF));
}

AtomWriter::Atom::~Atom()
{
    // The size includes the atom's own header, so an empty atom gets 8.
    _w.patch32(_start, std::uint32_t(_w.size() - _start));
}

} // namespace movfile
