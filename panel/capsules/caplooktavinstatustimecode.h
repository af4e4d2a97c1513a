// CapLookTavinStatusTimecode: the timecode-in status page. It is redrawn on sigUpdateTimecodeIn and
// sigUpdateDisplay, its timecode every 100 ms by the timecode child.
#pragma once

#include "caplookdefaulttavin.h"
#include "caplookparts.h"
#include "capupdatetimecodedisplaytavin.h"
#include "look_status_timecode_tavin.h"

class CapLookTavinStatusTimecode : public CapLookDefaultTavin
{
public:
    static const RTActorClass& rtClass();
    ~CapLookTavinStatusTimecode() override;

    RTFrame frame {this};
    RTRole capUpdateTimecodeDisplay {
        this, "capUpdateTimecodeDisplay", &CapUpdateTimecodeDisplayTavin::rtClass, RTRole::Optional};

    void DoInitParam(CParamDisplayMessage) override;
    void DoInitDisplay() override;
    void DoUpdateDisplayValue() override;
    virtual void MemoryPointerCleanup();

    CStatusModeParam* model() const { return _parts.model.get(); }
    zel::ui::look::tavin::CLook_Status_Timecode* page() const { return _parts.page.get(); }

private:
    void updateDirectFromMessageQueueProxyT();
    // A new model: the child and the page over the old one go.
    void dropPage();

    LookParts<CStatusModeParam, zel::ui::look::tavin::CLook_Status_Timecode> _parts;
    RTActorId _timecodeChild;
};
