// CapFrontPanelControlTavin: the front-panel control of this unit; it puts the GRV4 key-scan handler on
// KeyScanThread.
#pragma once

#include "capfrontpanelcontrolbase.h"

class CapFrontPanelControlTavin : public CapFrontPanelControlBase
{
public:
    static const RTActorClass& rtClass();

protected:
    void incarnateKeyScanHandler() override;
};
