// Signed integer parameter model.
#include "param_signed.h"

#include "modelconfig_p.h"

#include "paramstore/cparammapper.h"
#include "paramstore/paramdescriptor.h"

#include <algorithm>
#include <cstdio>

using namespace zel::ui::look::detail;

namespace {

// Steps five at a time.
constexpr uint32_t kAudioDelay = 0x0a030000;

// The output timing parameters wrap from one bound to the other: 0x06020000, 0x06030000 and
// 0x06040000, each with 0x0000 to 0x0a00 added in steps of 0x100.
bool wrapsAtBounds(uint32_t id)
{
    const uint32_t family = id & 0xFFFF00FF;
    const uint32_t index = (id >> 8) & 0xFF;
    return (family == 0x06020000 || family == 0x06030000 || family == 0x06040000) && index <= 0x0a;
}

} // namespace

CParam_Signed::CParam_Signed(int id, Config* config)
    : CEditableParam(static_cast<eParam_t>(id), eCParam_Signed)
{
    describe(config);
}

CParam_Signed::CParam_Signed(int id, int type, Config* config)
    : CEditableParam(static_cast<eParam_t>(id), static_cast<eParamType_t>(type))
{
    describe(config);
}

void CParam_Signed::describe(Config* config)
{
    ParamDescriptor* own = descriptorOf(config, _paramID);
    if (!own) {
        reportMissingDescriptor("CParam_Signed", _paramID);
        return;
    }
    _showWhenDisabled = own->HasAttribute("show_when_disabled");
    if (own->GetType() == eCParam_String)
        return;
    ParamDescriptor* mapped = descriptorOf(config, CParamMapper(config).MapParamID(_paramID));
    setRange(mapped ? mapped : own);
}

CParam_Signed::~CParam_Signed() = default;

void CParam_Signed::setRange(const ParamDescriptor* descriptor)
{
    const Range r = rangeOf(descriptor);
    _minimum = static_cast<int32_t>(r.minimum);
    _maximum = static_cast<int32_t>(r.maximum);
    _default = static_cast<int32_t>(r.fallback);
}

bool CParam_Signed::SetValue(int v)
{
    if (v >= _minimum && v <= _maximum) {
        _value = v;
        return true;
    }
    _value = _default;
    return false;
}

bool CParam_Signed::ReadValueFromConfig()
{
    const bool ok = SetValue(static_cast<int32_t>(readUInt32(config(), GetParamEnum())));
    if (!ok)
        std::fputs("SetValue failed in CParam_Signed::ReadValueFromConfig.\n", stderr);
    return ok;
}

bool CParam_Signed::WriteValueToConfig()
{
    return writeUInt32(config(), GetParamID(), static_cast<uint32_t>(_value));
}

// Sums are worked out in 64 bits, so that values at the 32-bit limits step to a bound, never past it.
void CParam_Signed::SetValueSuccessor()
{
    const uint32_t id = static_cast<uint32_t>(_paramID);
    const int64_t next = int64_t(_value) + (id == kAudioDelay ? 5 : 1);
    if (next > _maximum)
        _value = wrapsAtBounds(id) ? _minimum : _maximum;
    else
        _value = int32_t(std::max<int64_t>(next, _minimum));
}

void CParam_Signed::SetValuePredecessor()
{
    const uint32_t id = static_cast<uint32_t>(_paramID);
    const int64_t next = int64_t(_value) - (id == kAudioDelay ? 5 : 1);
    if (next < _minimum)
        _value = wrapsAtBounds(id) ? _maximum : _minimum;
    else
        _value = int32_t(std::min<int64_t>(next, _maximum));
}

void CParam_Signed::AdjustValue(int step)
{
    int64_t s = step;
    if (static_cast<uint32_t>(_paramID) == kAudioDelay)
        s *= 5;
    if (s == 0)
        return;
    int64_t next;
    if (s < int64_t(_maximum) - _minimum) {
        next = int64_t(_value) + s;
        next -= next % s; // toward zero: the remainder takes the sign of the sum
    } else {
        next = int64_t(_value) + (s >= 1 ? 1 : -1);
    }
    _value = int32_t(std::clamp<int64_t>(next, _minimum, _maximum));
}
