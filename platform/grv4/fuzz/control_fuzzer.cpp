// libFuzzer target over the simulated board's control commands: each input is a few datagrams (split at
// newlines) run in order, as grv4simctl sends them; the board is reset after each input.
#include "grv4sim.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    for (int commands = 0; at <= text.size() && commands < 16; ++commands) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        grv4sim::board().controlCommand(text.substr(at, end - at));
        at = end + 1;
    }
    grv4sim::board().reset();
    return 0;
}
