// LUT text files: three channel arrays of 16-bit entries.
#pragma once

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
};

} // namespace zel::utils
