// CapFrontPanelControlTavin, the front-panel control: a stand-in until the front-panel control is built.
// Its initial transition puts the key-scan handler on KeyScanThread; keys are relayed by its base.
#pragma once

#include "capfrontpanelcontrolbase.h"

class CapFrontPanelControlTavin : public CapFrontPanelControlBase
{
public:
    static const RTActorClass& rtClass();

private:
    void initialize();
};
