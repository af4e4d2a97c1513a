// libFuzzer target over the values file: each input is the file the service reads at start.
#include "paramstore.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace paramstore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A file of this process's own: a values file that does not parse is renamed aside, so each run
    // writes it afresh.
    static const std::string path = "/tmp/paramstore-values-fuzz-" + std::to_string(::getpid()) + ".json";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    ParamStore store(builtInDatabase());
    std::vector<std::string> warnings;
    store.load(path, warnings);
    std::remove(path.c_str());
    std::remove((path + ".bad").c_str());
    return 0;
}
