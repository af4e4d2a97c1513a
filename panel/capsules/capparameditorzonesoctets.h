// CapParamEditorZonesOctets: an IPv4 address held as one integer (first dotted number in the top byte),
// edited one octet at a time. Each octet wraps inside the octet of the descriptor's bounds; a held key
// steps by tens after the repeat phase. Zone 5 stands past the last octet: the next Select Next writes.
#pragma once

#include "capparameditorzonesbase.h"

class CapParamEditorZonesOctets : public CapParamEditorZonesBase
{
public:
    static const RTActorClass& rtClass();

    static constexpr int kPastLastOctet = 5;

    // `value` with the octet of `zone` (1 to 4) moved by `delta` (already in place), wrapping inside the
    // octet of the bounds; the tens step wraps to the bound rounded to a multiple of ten.
    static uint32_t AdjustOctet(uint32_t value, int zone, int32_t delta, uint32_t min, uint32_t max);
    // A turbo step up (or down) to the next multiple of ten, or by one when `granularity` is 0.
    static uint32_t AugmentOctet(uint32_t value, int zone, int granularity, uint32_t min, uint32_t max);
    static uint32_t ReduceOctet(uint32_t value, int zone, int granularity, uint32_t min, uint32_t max);

    int activeZone() const { return _activeZone; }

protected:
    void InitSubClassParamDescriptor() override;
    void ResetToFactoryDefault() override;
    void AdjustDecSubClass() override;
    void AdjustIncSubClass() override;
    bool checkEditComplete() override { return _activeZone == 0 || _activeZone == kPastLastOctet; }
    bool checkEditAbort() override { return _activeZone == 0; }
    void editInProgressSet() override { _activeZone = 1; }
    bool editInProgressGet() override { return _activeZone != 0; }
    void editInProgressReset() override { _activeZone = 0; }
    void UpdateDisplay() override;
    void updateZoneInc() override;
    void updateZoneDec() override;
    void enterTurboInc() override;
    void enterTurboDec() override;
    void turboInc() override;
    void turboDec() override;

    int _activeZone = 0;
    ParamDescriptor* _pIntegerDescriptor = nullptr;
    uint32_t _defaultValue = 0;

private:
    uint32_t value() const { return static_cast<uint32_t>(_currentValue); }
    void setValue(uint32_t v) { _currentValue = static_cast<int32_t>(v); }
};
