// libFuzzer target over clip-name texts: the take number read from a name.
#include "mirex/clip.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    (void)zel::media::Clip::extractTake(name);
    return 0;
}
