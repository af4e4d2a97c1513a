// CapUpdateTimecodeDisplayTavin: refreshes the timecode of its look's page every 100 ms. The transport and
// the timecode status looks incarnate it with their page's pointer; it lives and dies with them.
#pragma once

#include "look.h"
#include "panelprotocols.h"

class CapUpdateTimecodeDisplayTavin : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTTiming updateTimecodeDisplayTimer {this, "updateTimecodeDisplayTimer"};

    zel::ui::look::Look* look() const { return _pLook; }

private:
    void initialT();
    void updateT();

    zel::ui::look::Look* _pLook = nullptr;
};
