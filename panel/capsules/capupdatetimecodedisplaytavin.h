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

    // Puts a refresher of `page` into `role` of `owner` unless `child` runs already; a failed incarnation
    // is reported as "Incarnation failed: ".
    static void StartFor(
        RTActor& owner, RTFrame& frame, RTRole& role, RTActorId& child, zel::ui::look::Look* page);

private:
    void initialT();
    void updateT();

    zel::ui::look::Look* _pLook = nullptr;
};
