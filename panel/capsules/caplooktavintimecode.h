// CapLookTavinTimecode: an integer parameter shown as a timecode: value v is v:00:00:00, hours mod 24.
#pragma once

#include "caplooktavinstring.h"

class CapLookTavinTimecode : public CapLookTavinString
{
public:
    static const RTActorClass& rtClass();

    void DoInitDisplay() override;
    // "HH:00:00:00" of a value, hours of 24 and more wrapped.
    static std::string timecodeText(uint32_t value);

protected:
    void updateDisplayT() override;

private:
    void drawValue();
};
