// CapLookTavinOctets: the page of a four-octet value (addresses, masks). The octet being edited blinks,
// 0.8 s shown and 0.2 s blanked, until the next octets update.
#pragma once

#include "caplookblinky.h"
#include "caplookparts.h"
#include "look_octets_tavin.h"

class CapLookTavinOctets : public CapLookBlinky
{
public:
    static const RTActorClass& rtClass();
    ~CapLookTavinOctets() override;

    void DoInitParam(CParamDisplayMessage) override;
    void DoInitDisplay() override;
    void DoUpdateDisplayValue() override;
    void DoBlink() override;
    virtual void MemoryPointerCleanup();

    CParam_Octets* model() const { return _parts.model.get(); }
    zel::ui::look::tavin::CLook_Octets* page() const { return _parts.page.get(); }
    eActiveZone_t activeZone() const { return _currentActiveZone; }

private:
    void updateDisplayOctetsT();
    zel::ui::look::tavin::CLook_Octets* makePage();

    LookParts<CParam_Octets, zel::ui::look::tavin::CLook_Octets> _parts;
};
