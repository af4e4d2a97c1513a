// CapLookTavinStatus: the input/output or play status page (the factory picks it by status mode), redrawn
// in full every 1.5 s while it is shown.
#pragma once

#include "caplookdefaulttavin.h"
#include "caplookparts.h"
#include "look.h"
#include "statusmodeparam.h"

class CapLookTavinStatus : public CapLookDefaultTavin
{
public:
    static const RTActorClass& rtClass();
    ~CapLookTavinStatus() override;

    void DoInitParam(CParamDisplayMessage) override;
    void DoInitDisplay() override;
    void DoUpdateDisplayValue() override;
    void DoBlink() override;
    virtual void MemoryPointerCleanup() { _parts.reset(); }

    CStatusModeParam* model() const { return _parts.model.get(); }
    zel::ui::look::Look* page() const { return _parts.page.get(); }

private:
    zel::ui::look::Look* makePage();

    LookParts<CStatusModeParam, zel::ui::look::Look> _parts;
};
