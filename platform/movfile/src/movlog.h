// The library's log lines, on standard error.
#pragma once

namespace movfile {

void movLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace movfile
