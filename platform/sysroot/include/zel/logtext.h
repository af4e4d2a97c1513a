// A text from outside (a clip or file name, a posted value) as it may stand in one log line: control
// characters, DEL and the backslash are written as "\xNN", so that a name cannot end the line, start a
// forged one or move the cursor of whoever reads the log; every other byte stays as it is.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zel {

inline std::string logText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && byte != '\\') {
            shown += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

} // namespace zel
