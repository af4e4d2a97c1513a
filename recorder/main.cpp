// The recorder daemon mox.
#include "mainobject.h"
#include "moxstartup.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The shared-memory names other programs find the recorder's clip cache and timecodes by. With
// $MOX_SHM_PREFIX they start with that text, so several recorders can run on one machine (tests).
MainObject::Options moxOptions(bool debug)
{
    static std::string currentTimecode;
    static std::string inputTimecode;
    MainObject::Options options;
    options.debug = debug;
    const char* prefix = std::getenv("MOX_SHM_PREFIX");
    if (prefix && *prefix) {
        options.clipCachePrefix = prefix + options.clipCachePrefix;
        currentTimecode = std::string("/") + prefix + (options.currentTimecodeName + 1);
        inputTimecode = std::string("/") + prefix + (options.inputTimecodeName + 1);
        options.currentTimecodeName = currentTimecode.c_str();
        options.inputTimecodeName = inputTimecode.c_str();
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    return runMox(argc, argv, [](bool debug) { return std::make_unique<MainObject>(moxOptions(debug)); });
}
