// CapLookDefaultTavin: a parameter look that switches the LCD output on again every second while it is
// shown.
#pragma once

#include "caplookdefault.h"

class CapLookDefaultTavin : public CapLookDefault
{
public:
    static const RTActorClass& rtClass();

    RTTiming refreshDisplayTimer {this, "refreshDisplayTimer"};

protected:
    void initialTransition() override;
    void refreshDisplayT();
};
