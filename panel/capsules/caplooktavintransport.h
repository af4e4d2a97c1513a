// CapLookTavinTransport: the transport screen (clip, slot, usage, reel, timecode). Every message only says
// when to redraw: the page reads what it shows from the configuration and the recorder's timecode, the
// timecode every 100 ms through the timecode child.
#pragma once

#include "caplookdefaulttavin.h"
#include "caplookparts.h"
#include "capupdatetimecodedisplaytavin.h"
#include "look_transport_tavin.h"

class CapLookTavinTransport : public CapLookDefaultTavin
{
public:
    static const RTActorClass& rtClass();
    ~CapLookTavinTransport() override;

    RTFrame frame {this};
    RTRole capUpdateTimecodeDisplay {
        this, "capUpdateTimecodeDisplay", &CapUpdateTimecodeDisplayTavin::rtClass, RTRole::Optional};

    void DoInitParam(CParamDisplayMessage) override;
    void DoInitDisplay() override;
    void DoUpdateDisplayValue() override;
    virtual void MemoryPointerCleanup() { _parts.reset(); }

    CTransportModeParam* model() const { return _parts.model.get(); }
    zel::ui::look::tavin::CLook_Transport* page() const { return _parts.page.get(); }

private:
    void updateDirectFromMessageQueueProxyT();
    // A new model: the child and the page over the old one go.
    void dropPage();

    LookParts<CTransportModeParam, zel::ui::look::tavin::CLook_Transport> _parts;
    RTActorId _timecodeChild;
};
