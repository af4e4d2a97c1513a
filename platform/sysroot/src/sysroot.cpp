// Prefixes appliance paths with $ZEL_SYSROOT.
#include "zel/sysroot.h"

#include <cstdlib>

namespace zel {

// Reads the environment on each call, so a changed ZEL_SYSROOT takes effect at once; sysPath
// builds on the trimmed result, where "/" counts as no root.
std::string sysRoot()
{
    const char* env = std::getenv("ZEL_SYSROOT");
    std::string root = env ? env : "";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root == "/" ? std::string() : root;
}

std::string sysPath(std::string_view path)
{
    std::string root = sysRoot();
    if (root.empty() || path.empty() || path.front() != '/')
        return std::string(path);
    // The character after the prefix decides: with root "/tmp/root", "/tmp/rootfs/x" is not inside
    // and still gets the prefix.
    if (path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/'))
        return std::string(path);  // already inside the sysroot
    return root + std::string(path);
}

} // namespace zel
