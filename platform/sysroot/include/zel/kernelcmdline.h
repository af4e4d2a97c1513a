// The kernel command line's words (/proc/cmdline, under $ZEL_SYSROOT when set).
#pragma once

#include <string>
#include <string_view>

namespace zel {

// True when the kernel command line holds the word `name` or `name=...`: the first blank-separated word
// whose text before the first "=" (the whole word without one) equals `name`. `value`, when not null,
// receives what follows that "=" (empty without one). False when no word matches or the file does not open.
bool readKernelCmdLine(std::string_view name, std::string* value);

} // namespace zel
