// Enumerated parameter model.
#include "param_enum.h"

#include "modelconfig_p.h"

#include "paramstore/cparammapper.h"
#include "paramstore/paramdescriptor.h"

#include <cstdio>

using namespace zel::ui::look::detail;

namespace {

// Read by the factory helpers; the meaning of its value is the configuration's.
constexpr eParam_t kFactoryFormat = static_cast<eParam_t>(0x79080000);
constexpr eParam_t kAudioFollowVideo = static_cast<eParam_t>(0x04060000);
// Stepping this parameter stops at the bounds, while the default rule wraps.
constexpr eParam_t kFanMode = static_cast<eParam_t>(0x5a000000);

} // namespace

// The bounds come from the id's own descriptor but the default from the mapped id's, falling back
// to its own. Without a descriptor, or with a text one, range and default stay 0, so SetValue then
// accepts only 0.
CParam_Enum::CParam_Enum(int id, Config* config)
    : CEditableParam(static_cast<eParam_t>(id), eCParam_Enum)
    , _descriptorConfig(config)
{
    ParamDescriptor* own = descriptorOf(config, _paramID);
    if (!own) {
        reportMissingDescriptor("CParam_Enum", _paramID);
        return;
    }
    // Read before the type check, so that a text descriptor's attribute counts too.
    _showWhenDisabled = own->HasAttribute("show_when_disabled");
    if (own->GetType() == eCParam_String)
        return;
    _minimum = own->GetMin();
    _maximum = own->GetMax();
    ParamDescriptor* mapped = descriptorOf(config, CParamMapper(config).MapParamID(_paramID));
    _default = (mapped ? mapped : own)->GetDefault();
}

CParam_Enum::~CParam_Enum() = default;

bool CParam_Enum::SetValue(uint32_t v)
{
    // With range 1 to 5 and default 2, storing 9 leaves 2 and returns false; the previous value is
    // not kept.
    if (v >= _minimum && v <= _maximum) {
        _value = v;
        return true;
    }
    _value = _default;
    return false;
}

bool CParam_Enum::ReadValueFromConfig()
{
    // A failed read arrives as 0: a range starting at 0 accepts it as a value, while a range
    // starting at 1 turns it into the default and reports it.
    const bool ok = SetValue(readUInt32(config(), GetParamEnum()));
    if (!ok)
        std::fputs("SetValue failed in CParam_Enum::ReadValueFromConfig.\n", stderr);
    return ok;
}

bool CParam_Enum::WriteValueToConfig()
{
    return writeUInt32(config(), GetParamID(), _value);
}

// Stepping is worked out in 64 bits, so that a step below 0 is below the minimum rather than a large
// unsigned number above the maximum.
void CParam_Enum::SetValueSuccessor()
{
    const int64_t lo = _minimum, hi = _maximum;
    const int64_t next = int64_t(_value) + 1;
    switch (static_cast<uint32_t>(_paramID)) {
    case kFanMode:
        _value = uint32_t(next > hi ? hi : next);
        return;
    case eParamID_FactoryReset:
        // Any value below the maximum becomes 1 and the maximum stays; stepping down leaves this
        // parameter unchanged.
        _value = _value >= _maximum ? _maximum : 1;
        return;
    default: // every other id, NetworkMode and GenlockSource included
        _value = uint32_t(next > hi || next < lo ? lo : next);
        return;
    }
}

void CParam_Enum::SetValuePredecessor()
{
    const int64_t lo = _minimum, hi = _maximum;
    const int64_t next = int64_t(_value) - 1;
    switch (static_cast<uint32_t>(_paramID)) {
    case kFanMode:
        _value = uint32_t(next < lo ? lo : next > hi ? hi : next);
        return;
    case eParamID_FactoryReset:
        return;
    case eParamID_GenlockSource: // 0 is never reached downwards: 1 steps to the maximum
        // With range 0 to 4, 1 steps down to 4, yet stepping up from 4 still wraps to 0.
        _value = uint32_t(next <= 0 || next < lo || next > hi ? hi : next);
        return;
    default: // every other id and NetworkMode
        _value = uint32_t(next < lo || next > hi ? hi : next);
        return;
    }
}

void CParam_Enum::AdjustValue(int step)
{
    // An overshoot lands on the opposite bound and its excess is dropped: with range 0 to 4, 3
    // plus 3 gives 0, not 1.
    _value = wrapped(_value, step, _minimum, _maximum);
}

bool CParam_Enum::SetFactoryParamValue()
{
    return SetValue(readUInt32(config(), kFactoryFormat));
}

// Changes the default alone; the current value follows at the next InitToFactory or rejected
// SetValue. An id without a mapped descriptor keeps the old default.
void CParam_Enum::UpdateWithMappedFactoryValue(eParam_t id)
{
    if (ParamDescriptor* mapped
        = descriptorOf(_descriptorConfig, CParamMapper(_descriptorConfig).MapParamID(id)))
        _default = mapped->GetDefault();
}

bool CParam_Enum::SetConfigToAllFactoryValues(eInit_t init)
{
    // init 1 resets the settings unless the factory format is 1; init 0 resets everything.
    const uint32_t factoryFormat = readUInt32(config(), kFactoryFormat);
    if (uint32_t(init) == 1 && factoryFormat != 1)
        writeUInt32(config(), eParamID_FactoryReset, 1);
    else if (uint32_t(init) == 0)
        writeUInt32(config(), eParamID_FactoryReset, 2);
    // The result tells whether 1 lies in this model's range, not whether a reset request was
    // written.
    return SetValue(1);
}

bool CParam_Enum::SetCommand(eTransportCommand_t command)
{
    // Goes straight to the configuration; this model's own value is not touched.
    return writeUInt32(config(), eParamID_TransportCommand, command);
}

bool CParam_Enum::SourceMemSave_AudioFollowVideo()
{
    return writeUInt32(config(), kAudioFollowVideo, 1);
}
