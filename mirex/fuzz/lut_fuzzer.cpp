// libFuzzer target over the LUT grammar: each input is the text of a LUT file.
#include "mirex/lut_utils.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr int kEntries = 1024;
    static short red[kEntries], green[kEntries], blue[kEntries];
    const std::string text(reinterpret_cast<const char*>(data), size);
    int count = 0;
    std::string message;
    zel::utils::LUT_Utils::parseText("fuzz.lut", text, red, green, blue, kEntries, count, message);
    if (count < 0 || count > kEntries)
        __builtin_trap();
    return 0;
}
