// CapFrontPanelInterfaceTavin: the panel hardware's container of this unit. Its initial transition puts
// the front-panel control and then the display proxy in their roles.
#pragma once

#include "capfrontpanelinterfacegeneric.h"

class CapFrontPanelInterfaceTavin : public CapFrontPanelInterfaceGeneric
{
public:
    static const RTActorClass& rtClass();

private:
    void initialize();
};
