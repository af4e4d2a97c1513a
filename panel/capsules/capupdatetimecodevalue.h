// CapUpdateTimecodeValue: advances the shared transport timecode by one frame every 33.33 ms. The class of
// the display proxy's optional role capUpdateTimecodeValueR1, which the program never fills: the recorder
// owns the timecode, and the panel must not advance it.
#pragma once

#include "panelprotocols.h"
#include "timecode_access.h"

class CapUpdateTimecodeValue : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTTiming updateTimecodeValueTimer {this, "updateTimecodeValueTimer"};

private:
    void start();
    void incrementTimecode();

    CTimecodeAccess timecodeAccess {"transport_timecode"};
};
