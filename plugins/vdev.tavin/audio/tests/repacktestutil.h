// Small helpers shared by the repack tests: hex byte strings, patterned buffers with guard bytes.
#pragma once

#include "audiorepack.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace repacktest {

// "12 34 ab" -> {0x12, 0x34, 0xab}; spaces are ignored.
inline std::vector<unsigned char> hexBytes(std::string_view hex)
{
    std::vector<unsigned char> out;
    std::string digits;
    for (char ch : hex) {
        if (ch != ' ')
            digits += ch;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::vector<unsigned char> randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<unsigned char> out(n);
    for (auto& b : out)
        b = static_cast<unsigned char>(gen());
    return out;
}

constexpr unsigned char kGuard = 0xCC;

// A buffer of `size` bytes after `offset` lead bytes, followed by `guard` guard bytes, all set to kGuard.
struct GuardedBuffer
{
    GuardedBuffer(std::size_t size, std::size_t offset = 0, std::size_t guard = 32)
        : storage(offset + size + guard, kGuard)
        , offset(offset)
        , size(size)
    {
    }
    unsigned char* data() { return storage.data() + offset; }
    std::vector<unsigned char> contents() const
    {
        return {storage.begin() + offset, storage.begin() + offset + size};
    }
    // True when nothing before or after the block was written.
    bool untouchedOutside() const
    {
        for (std::size_t i = 0; i < storage.size(); ++i) {
            if ((i < offset || i >= offset + size) && storage[i] != kGuard)
                return false;
        }
        return true;
    }

    std::vector<unsigned char> storage;
    std::size_t offset;
    std::size_t size;
};

inline const char* formatName(int format)
{
    static const char* const names[] = {"U8", "S8", "U16LE", "U16BE", "S16LE", "S16BE", "U24LE", "U24BE",
        "S24LE", "S24BE", "U32LE", "U32BE", "S32LE", "S32BE"};
    return tavinaudio::isIntegerPcmFormat(format) ? names[format - tavinaudio::PCM_U8] : "none";
}

} // namespace repacktest
