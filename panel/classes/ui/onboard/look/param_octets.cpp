// Four-octet parameter model.
#include "param_octets.h"

#include "modelconfig_p.h"

#include "paramstore/cparammapper.h"
#include "paramstore/paramdescriptor.h"

using namespace zel::ui::look::detail;

// Edits a 32-bit value as a whole or one octet at a time. DefineOctetBits turns a zone into a mask
// and shift, the octet methods scale their step by that shift, and AdjustOctet wraps it within
// that octet's bounds and merges it back. Methods that take a model pointer change that model, not
// the object they are called on, and need it non-null. Edits stay in memory until
// WriteValueToConfig.
CParam_Octets::CParam_Octets(int id, Config* config)
    : CEditableParam(static_cast<eParam_t>(id), eCParam_Octets)
{
    ParamDescriptor* own = descriptorOf(config, _paramID);
    ParamDescriptor* mapped = descriptorOf(config, CParamMapper(config).MapParamID(_paramID));
    // Taken from the mapped id and set before the early return, so it holds even when the id has
    // no descriptor of its own.
    _readOnly = mapped && mapped->HasAttribute("readonly");
    if (!own) {
        reportMissingDescriptor("CParam_Octets", _paramID);
        return;
    }
    const Range r = rangeOf(own);
    _minimum = r.minimum;
    _maximum = r.maximum;
    _default = r.fallback;
}

CParam_Octets::CParam_Octets(int id, int type, Config* config)
    : CEditableParam(static_cast<eParam_t>(id), static_cast<eParamType_t>(type))
{
    ParamDescriptor* own = descriptorOf(config, _paramID);
    if (!own) {
        reportMissingDescriptor("CParam_Octets", _paramID);
        return;
    }
    _readOnly = own->HasAttribute("readonly");
    const Range r = rangeOf(own);
    _minimum = r.minimum;
    _maximum = r.maximum;
    _default = r.fallback;
}

CParam_Octets::~CParam_Octets() = default;

bool CParam_Octets::ReadValueFromConfig()
{
    // SetValue takes any number, so a failed read is stored as 0 and still returns true.
    return SetValue(readUInt32(config(), GetParamEnum()));
}

uint32_t CParam_Octets::ReadValueFromConfig(eParam_t other)
{
    return readUInt32(config(), other);
}

bool CParam_Octets::WriteValueToConfig()
{
    return writeUInt32(config(), GetParamID(), _value);
}

// Whole-value sums are worked out in 64 bits: 0 - 1 is below the minimum, not 0xFFFFFFFF.
void CParam_Octets::AdjustValue(int step)
{
    _value = wrapped(_value, step, _minimum, _maximum);
}

void CParam_Octets::SetValueSuccessor()
{
    AdjustValue(1);
}

void CParam_Octets::SetValuePredecessor()
{
    AdjustValue(-1);
}

bool CParam_Octets::AugmentValue(CParam_Octets* p, eGranularity_t g)
{
    p->AdjustValue(g == eGranularity_Unit ? 1 : g == eGranularity_Tens ? 10 : 100);
    return true;
}

bool CParam_Octets::ReduceValue(CParam_Octets* p, eGranularity_t g)
{
    p->AdjustValue(g == eGranularity_Unit ? -1 : g == eGranularity_Tens ? -10 : -100);
    return true;
}

void CParam_Octets::DefineOctetBits(eActiveZone_t zone, unsigned int* mask, int* shift)
{
    switch (zone) {
    case eActiveZone_1:
        *mask = 0xFF000000;
        *shift = 24;
        break;
    case eActiveZone_2:
        *mask = 0x00FF0000;
        *shift = 16;
        break;
    case eActiveZone_3:
        *mask = 0x0000FF00;
        *shift = 8;
        break;
    default:
        *mask = 0x000000FF;
        *shift = 0;
        break;
    }
}

void CParam_Octets::AdjustOctet(eActiveZone_t zone, int step)
{
    unsigned int mask;
    int shift;
    DefineOctetBits(zone, &mask, &shift);

    // Used only when the octet stays within its own bounds. If the whole sum passes the maximum,
    // the octet is then taken from the minimum, and the reverse going down.
    const uint32_t whole = wrapped(_value, step, _minimum, _maximum);

    const int delta = step >> shift; // arithmetic: keeps the sign
    const int octet = int((_value & mask) >> shift);
    const int lo = int((_minimum & mask) >> shift);
    const int hi = int((_maximum & mask) >> shift);
    int result;
    // Tested on the octet alone, because in the whole value a borrow would run into the next
    // higher octet.
    if (delta < 0 && octet + delta < lo) {
        result = hi;
        // With octet bounds 0 to 255, a step of exactly ten down from 0 gives 250, while a step of
        // one gives 255.
        if (step == -(10 << shift) && hi - hi % 10 >= lo)
            result = hi - hi % 10; // the last multiple of ten inside
    } else if (delta > 0 && octet + delta > hi) {
        // With octet bounds 1 to 255, ten up from 250 passes 255 and gives 10, the first multiple
        // of ten not below 1; a step of one from 255 gives 1.
        result = lo;
        if (step == (10 << shift) && (lo + 9) / 10 * 10 <= hi)
            result = (lo + 9) / 10 * 10; // the first multiple of ten inside
    } else {
        result = int((whole & mask) >> shift);
    }
    // The shift binds tighter than the mask, so the octet is moved into place first and then
    // merged with the other three.
    _value = (uint32_t(result) << shift & mask) | (_value & ~mask);
}

bool CParam_Octets::SetOctetSuccessor(CParam_Octets* p, eActiveZone_t zone)
{
    unsigned int mask;
    int shift;
    DefineOctetBits(zone, &mask, &shift);
    p->AdjustOctet(zone, 1 << shift);
    return true;
}

bool CParam_Octets::SetOctetPredecessor(CParam_Octets* p, eActiveZone_t zone)
{
    unsigned int mask;
    int shift;
    DefineOctetBits(zone, &mask, &shift);
    p->AdjustOctet(zone, -(1 << shift));
    return true;
}

bool CParam_Octets::AugmentOctet(CParam_Octets* p, eActiveZone_t zone, eGranularity_t g)
{
    unsigned int mask;
    int shift;
    DefineOctetBits(zone, &mask, &shift);
    const int octet = int((p->_value & mask) >> shift);
    const int r = octet % 10;
    // In tens, 192 moves by 8 to 200, and 200 by 10 to 210. Hundreds count as tens here, since an
    // octet has no larger step.
    const int amount = g == eGranularity_Unit ? 1 : r != 0 ? 10 - r : 10;
    p->AdjustOctet(zone, amount << shift);
    return true;
}

bool CParam_Octets::ReduceOctet(CParam_Octets* p, eActiveZone_t zone, eGranularity_t g)
{
    unsigned int mask;
    int shift;
    DefineOctetBits(zone, &mask, &shift);
    const int octet = int((p->_value & mask) >> shift);
    const int r = octet % 10;
    // In tens, 192 drops by 2 to 190, and 190 by 10 to 180. Only the full ten can match
    // AdjustOctet's rounding after a wrap.
    const int amount = g == eGranularity_Unit ? 1 : r != 0 ? r : 10;
    p->AdjustOctet(zone, -(amount << shift));
    return true;
}
