// The secret text page.
#include "caplooktavinstringhidden.h"

using zel::ui::look::tavin::CLook_String;

const RTActorClass& CapLookTavinStringHidden::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapLookTavinStringHidden>(
        "CapLookTavinStringHidden", &CapLookTavinString::rtClass)
                                         .build();
    return cls;
}

void CapLookTavinStringHidden::DoInitParam(CParamDisplayMessage message)
{
    CapLookTavinString::DoInitParam(message);
    // The secret stays in the model only; the page and the comparison text start empty.
    _currentStringValue.clear();
}

void CapLookTavinStringHidden::DoInitDisplay()
{
    CLook_String* page = makePage();
    if (!page)
        return;
    page->SetParamValueChars("");
    page->DrawTitle();
    page->BlankString();
}

void CapLookTavinStringHidden::DoUpdateDisplayValue()
{
    // A value request redraws what the editor sent, never the configured secret.
    if (!model()) {
        log.log("DoUpdateDisplayValue _pParam not initialized");
        return;
    }
    CLook_String* page = makePage();
    page->SetParamValueChars(_currentStringValue.c_str());
    page->UpdateLook_ValueOnly(mapBlinkArea(_currentActiveZone));
}
