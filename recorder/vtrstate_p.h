// The shared record behind VtrState.
#pragma once

#include "vtrstate.h"

#include <QSharedData>

// Holds the fields that VtrState handles share until one is written. The initial flags match the
// initial speed of zero, giving Valid and Still.
class VtrStateData : public QSharedData
{
public:
    VtrMode mode = VtrMode::Invalid;
    double speed = 0.0;
    VtrSpeedFlags speedFlags = VtrSpeedFlags::fromSpeed(0.0);
#define VTR_STATE_MEMBER(type, getter, setter, init, compared) type getter = init;
    VTR_STATE_SETTINGS(VTR_STATE_MEMBER)
#undef VTR_STATE_MEMBER

    bool operator==(const VtrStateData& other) const;
};
