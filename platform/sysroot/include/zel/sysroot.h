// Appliance paths on a development machine: every absolute path of the appliance goes through here.
#pragma once

#include <string>
#include <string_view>

namespace zel {

// The path as the appliance knows it, prefixed by $ZEL_SYSROOT when that is set and not empty.
// Relative paths and an unset ZEL_SYSROOT leave the path as it is.
std::string sysPath(std::string_view path);

// The value of $ZEL_SYSROOT without a trailing slash, or "" when unset.
std::string sysRoot();

} // namespace zel
