// Shared by the transport's source files: its log source and the logged connect.
#pragma once

#include "daxlog.h"

#define VTR_LOG(level, ...) daxLogOutput(level, "vtrobject", __LINE__, __VA_ARGS__)

// A failed connection is logged with the text of the statement; construction goes on.
#define VTR_CONNECT(sender, signal, receiver, member)                                                        \
    do {                                                                                                     \
        if (!QObject::connect(sender, signal, receiver, member))                                             \
            VTR_LOG(DaxLogWarning, "FAILED: %s\n",                                                           \
                "connect(" #sender ", " #signal ", " #receiver ", " #member ")");                            \
    } while (0)
