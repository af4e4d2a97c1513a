// Bounds-checked big-endian reading of atoms held in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace movfile {

// A cursor over bytes: every read past the end yields 0 and marks the cursor bad.
class ByteCursor
{
public:
    ByteCursor() = default;
    ByteCursor(const std::uint8_t* data, std::size_t size)
        : _p(data)
        , _n(size)
    {
    }

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    double f64();
    bool skip(std::size_t n);
    // The next n bytes as their own cursor.
    ByteCursor take(std::size_t n);

    const std::uint8_t* data() const { return _p + _pos; }
    std::size_t remaining() const { return _n - _pos; }
    bool ok() const { return _ok; }

private:
    bool need(std::size_t n);

    const std::uint8_t* _p = nullptr;
    std::size_t _n = 0;
    std::size_t _pos = 0;
    bool _ok = true;
};

struct AtomView
{
    std::uint32_t type = 0;
    ByteCursor body;
};

// Walks the atoms inside a container body. An atom whose size does not fit the container ends the walk.
class AtomIterator
{
public:
    explicit AtomIterator(ByteCursor body)
        : _c(body)
    {
    }
    bool next(AtomView& atom);

private:
    ByteCursor _c;
};

// The first child of the given type; false when there is none.
bool findChild(ByteCursor body, std::uint32_t type, AtomView& out);

} // namespace movfile
