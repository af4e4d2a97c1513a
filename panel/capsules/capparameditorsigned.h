// CapParamEditorSigned: an integer parameter stepped between its descriptor's limits. In turbo the step grows
// from 1 to 10 and then 100; past a limit the value stops there, except for the clip-naming fields, which
// wrap to the other limit. Steps are computed in 64 bits, so no limit near the 32-bit range can overflow.
#pragma once

#include "capparameditornolock.h"

class CapParamEditorSigned : public CapParamEditorNoLock
{
public:
    static const RTActorClass& rtClass();

    // True for the parameters whose value wraps at its limits.
    static bool WrapsAtLimits(eParam_t id);
    // One step from v at a granularity (0, 1, 2: steps of 1, 10, 100), kept within [lo, hi]: a value past
    // a limit stops there, or wraps to the other limit.
    static int64_t NextValue(int64_t v, int32_t granularity, bool inc, int64_t lo, int64_t hi, bool wraps);

protected:
    void InitSubClassParamDescriptor() override;
    void ResetToFactoryDefault() override;
    void AdjustDecSubClass() override;
    void AdjustIncSubClass() override;
    bool granularityDue() const override { return _timesHeld == _turboCount; }

    ParamDescriptor* _pIntegerDescriptor = nullptr;
    int32_t _minValue = 0;
    int32_t _maxValue = 0;

private:
    // The value of a stored 32-bit pattern: signed for signed parameters, unsigned for the others.
    int64_t valueOf(uint32_t bits) const;
    void step(bool inc);
};
