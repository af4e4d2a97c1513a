// libFuzzer target over the simulated board's scenario files: each input is a scenario, loaded into the
// board, which is reset after it.
#include "grv4sim.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/grv4sim-scenario-fuzz-" + std::to_string(::getpid()) + ".json";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::string error;
    grv4sim::board().loadScenario(path, &error);
    std::remove(path.c_str());
    grv4sim::board().reset();
    return 0;
}
