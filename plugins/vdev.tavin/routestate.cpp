/*
 * Resets a route record; the constructor goes through Clear because the vidSource and vidDelay
 * arrays have no initialisers of their own.
 */
#include "routestate.h"

RouteState::RouteState()
{
    Clear();
}

RouteState::~RouteState() = default;

void RouteState::Clear()
{
    capacity = 4;
    count = 0;
    for (int i = 0; i < 4; ++i) {
        vidSource[i] = GRV4_VideoSource_Black;
        vidConfig[i].SetVideoFormat(GRV4_VideoFormat_None);
        vidDelay[i] = 0;
    }
    monSource = GRV4_VideoSource_Black;
    monConfig.SetVideoFormat(GRV4_VideoFormat_None);
    monDelay = 0;
}
