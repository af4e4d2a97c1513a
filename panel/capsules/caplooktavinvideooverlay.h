// CapLookTavinVideoOverlay: the graticule, two vertical white lines in the picture area (window 1), drawn
// and removed on the display proxy's request.
#pragma once

#include "panelprotocols.h"

class CapLookTavinVideoOverlay : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portVideoDisplayUpdate {this, "portVideoDisplayUpdate", ProtocolVideoDisplayUpdate.base()};

private:
    void enableGraticuleT();
    void disableGraticuleT();
};
