// Internal diagnostics helpers: one-time reports and fatal declaration errors.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rtdetail {

// A mistake in a capsule or protocol declaration: printed, then the process aborts.
[[noreturn]] void fatal(const std::string& text);

// Remembers which (key) pairs were reported already, so that a fault repeated on every message is
// reported once.
class ReportOnce
{
public:
    // True the first time a key is seen.
    bool first(int key);

private:
    std::mutex _mutex;
    std::vector<int> _seen;
};

} // namespace rtdetail
