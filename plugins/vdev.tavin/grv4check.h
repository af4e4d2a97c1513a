// Checked calls into the board driver library: a status below 1 is a failure, logged with the call's text.
#pragma once

#include "daxlog.h"

#define TAVIN_STRINGIZE_TEXT(x) #x
// Expands the call first, so enumerators and NULL show as the compiler sees them.
#define TAVIN_STRINGIZE(x) TAVIN_STRINGIZE_TEXT(x)

// True when `status` is a success; otherwise logs "<call> failed with <status>" at level 1.
inline bool grv4Check(int status, const char* source, int line, const char* callText)
{
    if (status >= 1)
        return true;
    daxLogOutput(DaxLogError, source, line, "%s failed with %d\n", callText, status);
    return false;
}

// GRV4_CHECK("tavindevice", syncgen->SetReferenceSource(refSource)) evaluates the call once and yields
// whether it succeeded.
#define GRV4_CHECK(source, call) grv4Check((call), (source), __LINE__, TAVIN_STRINGIZE(call))
