// The library's log lines, to the installed handler or standard error.
#pragma once

#include "movfile/movfilelog.h"

namespace movfile {

void movLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void movWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace movfile
