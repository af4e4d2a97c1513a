// CapLookTavinEnum: the page of an enumeration parameter.
#pragma once

#include "caplookdefaulttavin.h"
#include "caplookparts.h"
#include "look_enum_tavin.h"

// Shows an enumeration parameter through a model and a page that it owns as a pair; the overrides
// fill the model first and then draw the page over it.
class CapLookTavinEnum : public CapLookDefaultTavin
{
public:
    static const RTActorClass& rtClass();
    ~CapLookTavinEnum() override;

    void DoInitParam(CParamDisplayMessage) override;
    void DoInitDisplay() override;
    void DoUpdateDisplayValue() override;
    virtual void MemoryPointerCleanup() { _parts.reset(); }

    // Null until DoInitParam has obtained the configuration handle.
    CParam_Enum* model() const { return _parts.model.get(); }
    zel::ui::look::tavin::CLook_Enum* page() const { return _parts.page.get(); }

private:
    LookParts<CParam_Enum, zel::ui::look::tavin::CLook_Enum> _parts;
};
