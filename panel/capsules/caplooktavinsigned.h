// CapLookTavinSigned: the page of an integer parameter (the preset page derives from it).
#pragma once

#include "caplookdefaulttavin.h"
#include "caplookparts.h"
#include "look.h"
#include "param_signed.h"

class CapLookTavinSigned : public CapLookDefaultTavin
{
public:
    static const RTActorClass& rtClass();
    ~CapLookTavinSigned() override;

    void DoInitParam(CParamDisplayMessage) override;
    void DoInitDisplay() override;
    void DoUpdateDisplayValue() override;
    virtual void MemoryPointerCleanup() { _parts.reset(); }

    CParam_Signed* model() const { return _parts.model.get(); }
    zel::ui::look::Look* page() const { return _parts.page.get(); }

protected:
    // The page over the model (made when there is none), null without a model.
    zel::ui::look::Look* makePage();
    virtual zel::ui::look::Look* newPage(CParam_Signed* model);

    LookParts<CParam_Signed, zel::ui::look::Look> _parts;
};
