// Big-endian byte builder for atoms, with a scoped helper that patches an atom's size when it closes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace movfile {

class AtomWriter
{
public:
    void u8(std::uint8_t v) { _bytes.push_back(v); }
    void u16(std::uint16_t v)
    {
        u8(std::uint8_t(v >> 8));
        u8(std::uint8_t(v));
    }
    void u32(std::uint32_t v)
    {
        u16(std::uint16_t(v >> 16));
        u16(std::uint16_t(v));
    }
    void u64(std::uint64_t v)
    {
        u32(std::uint32_t(v >> 32));
        u32(std::uint32_t(v));
    }
    void f64(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    void zeros(std::size_t n) { _bytes.insert(_bytes.end(), n, 0); }
    void raw(const void* data, std::size_t n)
    {
        auto p = static_cast<const std::uint8_t*>(data);
        _bytes.insert(_bytes.end(), p, p + n);
    }
    // A counted string: one length byte, then the text; padded with zeros to field bytes when field > 0.
    void pascal(std::string_view text, std::size_t field = 0);
    // The 3x3 unity matrix of movie and track headers.
    void unityMatrix();

    std::size_t size() const { return _bytes.size(); }
    const std::vector<std::uint8_t>& bytes() const { return _bytes; }
    void patch32(std::size_t at, std::uint32_t v);

    // Writes the atom header on construction and its size on destruction.
    class Atom
    {
    public:
        Atom(AtomWriter& w, std::uint32_t type);
        // A full atom: version and 24-bit flags follow the header.
        Atom(AtomWriter& w, std::uint32_t type, std::uint8_t version, std::uint32_t flags);
        ~Atom();
        Atom(const Atom&) = delete;
        Atom& operator=(const Atom&) = delete;

    private:
        AtomWriter& _w;
        std::size_t _start;
    };

private:
    std::vector<std::uint8_t> _bytes;
};

} // namespace movfile
