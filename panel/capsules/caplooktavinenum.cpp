// The enumeration page.
#include "caplooktavinenum.h"

using zel::ui::look::tavin::CLook_Enum;

// Builds the page in steps: DoInitParam replaces the model, DoInitDisplay makes the page over it
// and draws it, and DoUpdateDisplayValue passes on a new value and redraws only that.
const RTActorClass& CapLookTavinEnum::rtClass()
{
    static const RTActorClass& cls
        = RTActorClass::define<CapLookTavinEnum>("CapLookTavinEnum", &CapLookDefaultTavin::rtClass).build();
    return cls;
}

CapLookTavinEnum::~CapLookTavinEnum()
{
    MemoryPointerCleanup();
}

void CapLookTavinEnum::DoInitParam(CParamDisplayMessage)
{
    // Dropped before the handle is requested, so after a failed request the later calls find no
    // model and draw nothing.
    _parts.reset();
    if (!GetConfigPointer())
        return;
    _parts.model = std::make_unique<CParam_Enum>(_currentParam, _config);
    _parts.model->SetValue(_currentValue);
}

void CapLookTavinEnum::DoInitDisplay()
{
    if (CLook_Enum* page = _parts.pageOrMake([](CParam_Enum* m) { return new CLook_Enum(m); }))
        page->UpdateLook();
}

void CapLookTavinEnum::DoUpdateDisplayValue()
{
    if (!_parts.model) {
        log.log("DoUpdateDisplayValue _pParam not initialized");
        return;
    }
    _parts.model->SetValue(_currentValue);
    _parts.pageOrMake([](CParam_Enum* m) { return new CLook_Enum(m); })->UpdateLook_ValueOnly(-1);
}
