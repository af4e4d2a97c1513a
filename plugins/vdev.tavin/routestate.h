// The route record the set-up stages hand along: sources, configurations and delays of up to four
// streams and of the monitor stream.
#pragma once

#include "grv4.h"

class RouteState
{
public:
    RouteState();
    RouteState(const RouteState& other) = default;
    RouteState& operator=(const RouteState& other) = default;
    ~RouteState();

    // Black sources, format 0, no delay, no streams in use.
    void Clear();

    int capacity = 4;
    int count = 0;
    GRV4VideoSource vidSource[4];
    GRV4VideoConfiguration vidConfig[4];
    int vidDelay[4];
    GRV4VideoSource monSource = GRV4_VideoSource_Black;
    GRV4VideoConfiguration monConfig;
    int monDelay = 0;
};
