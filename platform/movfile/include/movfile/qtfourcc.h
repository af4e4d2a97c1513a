// Four-character codes as the movie library passes them: first character in the most significant byte.
#pragma once

#include <cstdint>
#include <string>

namespace movfile {

constexpr std::uint32_t fourcc(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
        | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// The four characters, for log lines and tests.
inline std::string fourccText(std::uint32_t code)
{
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

} // namespace movfile
