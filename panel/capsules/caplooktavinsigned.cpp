// The integer page.
#include "caplooktavinsigned.h"

#include "look_signed_tavin.h"

// Shows an integer parameter through a model and a page that _parts holds together. DoInitParam
// replaces both, DoInitDisplay makes the page and draws it, and DoUpdateDisplayValue passes the
// new value to the model before redrawing. Without a configuration there is no model, and so no
// page.
const RTActorClass& CapLookTavinSigned::rtClass()
{
    static const RTActorClass& cls
        = RTActorClass::define<CapLookTavinSigned>("CapLookTavinSigned", &CapLookDefaultTavin::rtClass)
              .build();
    return cls;
}

CapLookTavinSigned::~CapLookTavinSigned()
{
    MemoryPointerCleanup();
}

// An override has to return a page: DoUpdateDisplayValue uses the result of makePage unchecked
// once it has seen a model.
zel::ui::look::Look* CapLookTavinSigned::newPage(CParam_Signed* model)
{
    return new zel::ui::look::tavin::CLook_Signed(model);
}

zel::ui::look::Look* CapLookTavinSigned::makePage()
{
    return _parts.pageOrMake([this](CParam_Signed* m) { return newPage(m); });
}

void CapLookTavinSigned::DoInitParam(CParamDisplayMessage)
{
    // Reset comes before the configuration check, so a failed start leaves nothing of the previous
    // parameter to draw.
    _parts.reset();
    if (!GetConfigPointer())
        return;
    _parts.model = std::make_unique<CParam_Signed>(_currentParam, _config);
    _parts.model->SetValue(int(_currentValue));
}

void CapLookTavinSigned::DoInitDisplay()
{
    if (zel::ui::look::Look* page = makePage())
        page->UpdateLook();
}

void CapLookTavinSigned::DoUpdateDisplayValue()
{
    if (!_parts.model) {
        log.log("DoUpdateDisplayValue _pParam not initialized");
        return;
    }
    _parts.model->SetValue(int(_currentValue));
    makePage()->UpdateLook();
}
