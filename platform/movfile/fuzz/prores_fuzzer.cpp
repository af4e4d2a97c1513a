// libFuzzer target over the ProRes field parser: the input's first frame (by its size field, else the
// first half) gives the kept field, the rest is the frame it is put into.
#include "movfile/cproresparser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t split = size / 2;
    if (size >= 4) {
        const std::size_t claimed = (std::size_t(data[0]) << 24) | (std::size_t(data[1]) << 16)
            | (std::size_t(data[2]) << 8) | data[3];
        if (claimed <= size)
            split = claimed;
    }
    CProResParser parser;
    parser.Initialize();
    // Exactly sized copies, so a read past either frame is caught.
    const std::vector<unsigned char> first(data, data + split);
    parser.GetSecondField(first.data(), unsigned(first.size()));
    const std::size_t rest = size - split;
    for (const std::size_t capacity : {rest, rest + 64}) {
        std::vector<unsigned char> frame(capacity);
        std::copy(data + split, data + size, frame.begin());
        parser.GetSecondField(first.data(), unsigned(first.size()));
        parser.Coalesce(frame.data(), unsigned(rest), unsigned(capacity));
    }
    return 0;
}
