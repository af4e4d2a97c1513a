// libFuzzer target over a preset file: each input is preset 1's file, recalled into a table of settings.
// A recall that is not Done writes nothing; a Done one writes only settings a preset holds, each within
// its range and length; no log line holds a raw control character.
#include "mediad/presetstore.h"

#include "../tests/tableconfig.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using mediad::PresetStore;

namespace {

// A folder of this process's own, removed at exit (a plain array: it outlives the handler that removes it).
char folder[] = "/tmp/preset-fuzz-XXXXXX";

bool makeFolder()
{
    if (!::mkdtemp(folder))
        std::abort();
    std::atexit([] { std::filesystem::remove_all(folder); });
    return true;
}

void check(bool holds, const char* oracle)
{
    if (!holds) {
        std::fprintf(stderr, "preset_fuzzer: %s\n", oracle);
        std::filesystem::remove_all(folder); // abort() runs no exit handler
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool made = makeFolder();
    (void)made;
    mediadtest::TableConfig config;
    std::vector<std::string> lines;
    PresetStore presets(config, folder, [&](const std::string& line) { lines.push_back(line); });
    FILE* file = std::fopen(presets.path(1).c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    const PresetStore::Result result = presets.recall(1);
    check(result == PresetStore::Result::Done || config.writes.empty(), "a recall not Done wrote a setting");
    const auto& contents = PresetStore::contents();
    for (const eParam_t id : config.writes) {
        const auto held = std::find_if(
            contents.begin(), contents.end(), [id](const ParamDescriptor* p) { return p->GetID() == id; });
        check(held != contents.end() && (*held)->IsKept(), "a recall wrote a setting a preset does not hold");
        const ParamDescriptor& param = **held;
        check(config.texts.count(id) ? config.texts[id].size() <= param.GetMaxLength()
                                     : param.IsInRange(config.numbers[id]),
            "a recall wrote a value out of range or too long");
    }
    for (const std::string& line : lines) {
        check(std::none_of(line.begin(), line.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
            "a log line holds a control character");
    }
    return 0;
}
