// The interval-record status page.
#include "caplooktavinstatusintervalrecord.h"

using zel::ui::look::tavin::CLook_Status_Interval_Record;

// The parent here is CapLookDefault, as in the class declaration; the two have to name the same
// base. No transitions are added, so messages are handled as the parent defines.
const RTActorClass& CapLookTavinStatusIntervalRecord::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapLookTavinStatusIntervalRecord>(
        "CapLookTavinStatusIntervalRecord", &CapLookDefault::rtClass)
                                         .build();
    return cls;
}

CapLookTavinStatusIntervalRecord::~CapLookTavinStatusIntervalRecord()
{
    MemoryPointerCleanup();
}

// The old model and page go first. Without a configuration both stay null, and the two display
// methods then draw nothing.
void CapLookTavinStatusIntervalRecord::DoInitParam(CParamDisplayMessage)
{
    _parts.reset();
    if (!GetConfigPointer())
        return;
    _parts.model = std::make_unique<CStatusModeParam>(_currentParam, _config);
}

void CapLookTavinStatusIntervalRecord::DoInitDisplay()
{
    // pageOrMake gives null without a model, which skips the drawing; a page made here belongs to
    // _parts.
    if (auto* page
        = _parts.pageOrMake([](CStatusModeParam* m) { return new CLook_Status_Interval_Record(m); }))
        page->UpdateLook();
}

void CapLookTavinStatusIntervalRecord::DoUpdateDisplayValue()
{
    // Unlike DoInitDisplay, an update makes no page: one that comes before the first drawing is
    // logged and dropped.
    if (!_parts.page) {
        log.log("DoUpdateDisplayValue _pParam not initialized");
        return;
    }
    _parts.page->UpdateLook();
}
