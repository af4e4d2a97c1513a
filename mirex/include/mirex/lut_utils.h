// LUT text files: three channel arrays of 16-bit entries.
#pragma once

#include <cstddef>
#include <string>

namespace zel::utils {

class LUT_Utils
{
public:
    // Reads up to `size` rows into the arrays. True when the whole file was read without a lexer or
    // parser error; `count` is the number of rows stored and `errorMessage` the last error reported.
    // Not re-entrant: one parse at a time per process.
    static bool parse(std::string& fileName, short* red, short* green, short* blue, int size, int& count,
        std::string& errorMessage);
    // The same over a file's text already read; name stands for the file in the error texts.
    static bool parseText(const std::string& name, const std::string& text, short* red, short* green,
        short* blue, int size, int& count, std::string& errorMessage);

    // A LUT file holds a row per entry: 1024 rows with comments are some tens of KB.
    static constexpr std::size_t MaxFileBytes = 512 * 1024;
    // Reads a LUT file without blocking on it: false, with the reason, for a file that cannot be
    // opened, one that is not a regular file (a FIFO, a device) and one larger than MaxFileBytes.
    static bool readFile(const std::string& path, std::string& text, std::string& errorMessage);
};

} // namespace zel::utils
