// CapParamEditorOctetsMask: a network mask, shown as four octets, stepped one leading one-bit at a time
// through the ring of prefix lengths 0 to 30. Everything but the step is the signed editor's.
#pragma once

#include "capparameditorsigned.h"

class CapParamEditorOctetsMask : public CapParamEditorSigned
{
public:
    static const RTActorClass& rtClass();

    // One more leading one-bit (inc) or one fewer, on the mask's 32-bit pattern.
    static uint32_t StepMask(uint32_t mask, bool inc);

protected:
    void AdjustDecSubClass() override;
    void AdjustIncSubClass() override;
};
