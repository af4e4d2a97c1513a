// CapLookTavinStatusIntervalRecord: the interval-record status page, drawn at start and on
// sigUpdateDisplay.
#pragma once

#include "caplookdefault.h"
#include "caplookparts.h"
#include "look_status_interval_record_tavin.h"

// Keeps a status model and the page over it as a pair. DoInitParam renews the model and drops the
// page, DoInitDisplay makes and draws it, and later updates redraw it.
class CapLookTavinStatusIntervalRecord : public CapLookDefault
{
public:
    static const RTActorClass& rtClass();
    ~CapLookTavinStatusIntervalRecord() override;

    RTFrame frame {this};

    void DoInitParam(CParamDisplayMessage) override;
    void DoInitDisplay() override;
    void DoUpdateDisplayValue() override;
    virtual void MemoryPointerCleanup() { _parts.reset(); }

    // Null before DoInitDisplay and again after DoInitParam; _parts keeps ownership, so the
    // pointer must not be held across a new parameter.
    zel::ui::look::tavin::CLook_Status_Interval_Record* page() const { return _parts.page.get(); }

private:
    LookParts<CStatusModeParam, zel::ui::look::tavin::CLook_Status_Interval_Record> _parts;
};
