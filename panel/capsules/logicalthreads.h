// The front-panel program's logical threads, in the order they are created: name, stack request (bytes)
// and priority request (which takes effect only under SCHED_FIFO or SCHED_RR).
#pragma once

#include "capsule/rtruntime.h"

#include <array>

inline constexpr std::array<RTLogicalThread, 5> kPanelLogicalThreads {{
    {"AsyncConfigMessageThread", 60000, 1},
    {"AudioLEDUpdateThread", 20000, 1},
    {"KeyScanThread", 20000, 1},
    {"PushButtonInterruptThread", 20000, 1},
    {"UpdateTimecodeValueThread", 20000, 20},
}};
