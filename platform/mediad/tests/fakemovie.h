// The first bytes of a QuickTime movie, as the tests' clips: the daemon reads no further.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace mediadtest {

inline void writeMovie(const std::filesystem::path& path)
{
    std::ofstream(path, std::ios::binary) << std::string("\0\0\0\x14"
                                                         "ftypqt  \0\0\0\0qt  ",
        20);
}

} // namespace mediadtest
