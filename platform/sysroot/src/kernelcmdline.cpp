// Finds one word of the kernel command line.
#include "zel/kernelcmdline.h"

#include "zel/sysroot.h"

#include <fstream>

namespace zel {

// Takes the path from sysPath, then compares blank-separated words until the first match; `value`
// is written only on a match, so a caller's default survives a false result.
bool readKernelCmdLine(std::string_view name, std::string* value)
{
    std::ifstream in(sysPath("/proc/cmdline"));
    if (!in)
        return false;
    std::string word;
    while (in >> word) {
        const size_t equals = word.find('=');
        // Without an "=" `equals` is npos and substr yields the whole word.
        if (std::string_view(word).substr(0, equals) != name)
            continue;
        if (value)
            *value = equals == std::string::npos ? std::string() : word.substr(equals + 1);
        return true;
    }
    return false;
}

} // namespace zel
