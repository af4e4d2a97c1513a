// Bounds-checked big-endian reading of atoms held in memory.
#include "atomreader.h"

#include <cstring>

namespace movfile {

// Every read passes through need, which latches the first failure, so a caller can read a run of
// fields and test ok() once at the end. AtomIterator takes each atom's body as a sub-cursor with
// its own state, and findChild walks siblings that way without descending into them.
bool ByteCursor::need(std::size_t n)
{
    if (!_ok || n > _n - _pos) {
        _ok = false;
        return false;
    }
    return true;
}

std::uint8_t ByteCursor::u8()
{
    if (!need(1))
        return 0;
    return _p[_pos++];
}

std::uint16_t ByteCursor::u16()
{
    if (!need(2))
        return 0;
    std::uint16_t v = std::uint16_t((_p[_pos] << 8) | _p[_pos + 1]);
    _pos += 2;
    return v;
}

std::uint32_t ByteCursor::u32()
{
    if (!need(4))
        return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | _p[_pos + std::size_t(i)];
    _pos += 4;
    return v;
}

std::uint64_t ByteCursor::u64()
{
    // The high word is read in its own statement because the operands of | have no fixed
    // evaluation order.
    std::uint64_t hi = u32();
    return (hi << 32) | u32();
}

double ByteCursor::f64()
{
    std::uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool ByteCursor::skip(std::size_t n)
{
    if (!need(n))
        return false;
    _pos += n;
    return true;
}

ByteCursor ByteCursor::take(std::size_t n)
{
    if (!need(n))
        return {};
    ByteCursor sub(_p + _pos, n);
    _pos += n;
    return sub;
}

bool AtomIterator::next(AtomView& atom)
{
    if (_c.remaining() < 8)
        return false;
    std::uint64_t size = _c.u32();
    atom.type = _c.u32();
    std::uint64_t header = 8;
    if (size == 1) {
        size = _c.u64();
        header = 16;
    } else if (size == 0) {
        // The 8 header bytes are already consumed, so they are added back: with 100 bytes left,
        // size is 108 and the body 100.
        size = _c.remaining() + 8; // to the end of the container
    }
    // Checking size < header first keeps size - header from wrapping; emptying the cursor makes
    // later calls fail too.
    if (!_c.ok() || size < header || size - header > _c.remaining()) {
        _c = ByteCursor();
        return false;
    }
    atom.body = _c.take(std::size_t(size - header));
    return true;
}

bool findChild(ByteCursor body, std::uint32_t type, AtomView& out)
{
    AtomIterator it(body);
    AtomView a;
    while (it.next(a)) {
        if (a.type == type) {
            out = a;
            return true;
        }
    }
    return false;
}

} // namespace movfile
