// Model of a parameter shown and edited as four octets, most significant first (an IPv4 address).
#pragma once

#include "editableparam.h"

#include <cstdint>

class Config;

// Octet 1 is the most significant; any zone other than 1 to 3 is the fourth octet.
enum eActiveZone_t : int {
    eActiveZone_None = 0,
    eActiveZone_1 = 1,
    eActiveZone_2 = 2,
    eActiveZone_3 = 3,
    eActiveZone_4 = 4,
};

// How far one turbo step goes: 0 by one, 1 and 2 by tens (2 steps a whole value by 100).
enum eGranularity_t : int {
    eGranularity_Unit = 0,
    eGranularity_Tens = 1,
    eGranularity_Hundreds = 2,
};

// The descriptor's minimum and maximum bound the whole value, and their octets bound each octet.
// SetValue stores any value. The Config* given to the constructors is used for descriptors only;
// reads and writes go through CParam_ZPX::_pConfigAccess.
class CParam_Octets : public CEditableParam
{
public:
    CParam_Octets(int id, Config* config);
    // A model that carries another type code (8 or 10); "readonly" comes from the id's own descriptor.
    CParam_Octets(int id, int type, Config* config);
    ~CParam_Octets() override;

    bool ReadValueFromConfig() override;
    // The value of another parameter; changes nothing.
    uint32_t ReadValueFromConfig(eParam_t other);
    uint32_t GetParamValue() override { return _value; }
    using CEditableParam::GetParamValue;
    bool WriteValueToConfig() override;
    void SetValueSuccessor() override;
    void SetValuePredecessor() override;

    uint32_t GetValue() const { return _value; }
    bool SetValue(uint32_t v)
    {
        _value = v;
        return true;
    }
    bool InitToFactory() { return SetValue(_default); }
    bool IsReadOnly() const { return _readOnly; }
    uint32_t GetMinimum() const { return _minimum; }
    uint32_t GetMaximum() const { return _maximum; }

    // Whole-value steps, wrapping past either bound to the other.
    void AdjustValue(int step);
    bool AugmentValue(CParam_Octets* p, eGranularity_t g);
    bool ReduceValue(CParam_Octets* p, eGranularity_t g);

    static void DefineOctetBits(eActiveZone_t zone, unsigned int* mask, int* shift);
    // Steps one octet by `step` (already shifted to the octet's place); the other octets keep their bits.
    void AdjustOctet(eActiveZone_t zone, int step);
    bool SetOctetSuccessor(CParam_Octets* p, eActiveZone_t zone);
    bool SetOctetPredecessor(CParam_Octets* p, eActiveZone_t zone);
    // Turbo steps: by one, or to the next (previous) multiple of ten, wrapping inside the octet's bounds.
    bool AugmentOctet(CParam_Octets* p, eActiveZone_t zone, eGranularity_t g);
    bool ReduceOctet(CParam_Octets* p, eActiveZone_t zone, eGranularity_t g);

private:
    uint32_t _minimum = 0;
    uint32_t _maximum = 0;
    uint32_t _default = 0;
    bool _readOnly = false;
    uint32_t _value = 0;
};
