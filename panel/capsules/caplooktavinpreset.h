// CapLookTavinPreset: the preset recall and store page. The preset number (zone 1) and the status text
// (zone 2) blink on request, 0.8 s shown and 0.2 s blanked; the blink timer runs for the page's life.
#pragma once

#include "caplooktavinsigned.h"

class CapLookTavinPreset : public CapLookTavinSigned
{
public:
    static const RTActorClass& rtClass();

    void DoInitDisplay() override;
    void DoUpdateDisplayValue() override;
    void DoBlink() override;
    virtual void ResetBlink();

protected:
    zel::ui::look::Look* newPage(CParam_Signed* model) override;
    void updateDisplayT() override;

private:
    void updateDisplayStringT();

    bool _blinkParamValue = false;
    bool _blinkDisplayString = false;
};
