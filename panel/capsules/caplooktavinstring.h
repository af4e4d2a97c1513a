// CapLookTavinString: the page of a text parameter while it is viewed or edited. The editors move the
// cursor with sigUpdateDisplayString: the character under it blinks (0.8 s lit, 0.2 s dark), or the whole
// text with position -20; -1 shows no cursor.
#pragma once

#include "caplookblinky.h"
#include "caplookparts.h"
#include "look_string_tavin.h"
#include "param_string.h"

#include <string>

class CapLookTavinString : public CapLookBlinky
{
public:
    static const RTActorClass& rtClass();
    ~CapLookTavinString() override;

    static constexpr int kNoCursorYet = -10;
    static constexpr int kWholeString = -20;
    static constexpr int kNoBlink = -1;

    void DoInitParam(CParamDisplayMessage) override;
    void DoInitDisplay() override;
    void DoUpdateDisplayValue() override;
    void DoBlink() override;
    void ResetBlink() override;
    virtual void MemoryPointerCleanup();

    CParam_String* model() const { return _parts.model.get(); }
    zel::ui::look::tavin::CLook_String* page() const { return _parts.page.get(); }
    int currentCharIndex() const { return _currentCharIndex; }
    const std::string& currentStringValue() const { return _currentStringValue; }

protected:
    zel::ui::look::tavin::CLook_String* makePage();

    int _currentCharIndex = kNoCursorYet;
    std::string _currentStringValue;
    bool _blinkEntireString = false;

private:
    void updateDisplayStringT();

    LookParts<CParam_String, zel::ui::look::tavin::CLook_String> _parts;
};
