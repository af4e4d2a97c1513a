// CapLookTavinStringHidden: the text page of a secret (a password). The value window starts blank and the
// configured text never reaches the page: only what the editor sends with sigUpdateDisplayString shows.
#pragma once

#include "caplooktavinstring.h"

class CapLookTavinStringHidden : public CapLookTavinString
{
public:
    static const RTActorClass& rtClass();

    void DoInitParam(CParamDisplayMessage message) override;
    void DoInitDisplay() override;
    void DoUpdateDisplayValue() override;
};
