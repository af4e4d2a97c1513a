// Transport page model.
#include "transportmodeparam.h"

#include "modelconfig_p.h"
#include "timecode.h"

#include "mirex/shmstring.h"
#include "paramstore/paramdescriptor.h"

#include <cstdio>

using namespace zel::ui::look::detail;

namespace {

constexpr uint32_t kUnformattedMedium = 0x00800000; // bit 23 of SystemAlarmMask
constexpr size_t kTimecodeBuffer = 16;

} // namespace

CTransportModeParam::CTransportModeParam(int id, Config* config)
    : CParam_ZPX(static_cast<eParam_t>(id), eCParam_Transport, config)
{
    ParamDescriptor* own = descriptorOf(config, _paramID);
    if (!own)
        reportMissingDescriptor("CTransportModeParam", _paramID);
    // The range must be set before the first SetValue, which checks against these members.
    const Range r = rangeOf(own);
    _minimum = r.minimum;
    _maximum = r.maximum;
    _default = r.fallback;
    // Creates the record and its lock when they do not exist, and may throw. Timecode applies the
    // panel prefix itself, so the bare name is passed; the string below needs the explicit
    // panelShmName call.
    _timecode = std::make_unique<Timecode>("transport_timecode");
    _currentTimecode = std::make_unique<ShmString>(panelShmName("/mox_currentTimecode").c_str());
}

CTransportModeParam::~CTransportModeParam() = default;

uint32_t CTransportModeParam::read(eParam_t id)
{
    return readUInt32(config(), id);
}

bool CTransportModeParam::ReadValueFromConfig()
{
    // A value outside the range is replaced by the default, reported on stderr and returned as
    // false.
    const bool ok = SetValue(read(GetParamEnum()));
    if (!ok)
        std::fputs("SetValue failed in CTransportModeParam::ReadValueFromConfig.\n", stderr);
    return ok;
}

bool CTransportModeParam::SetValue(uint32_t v)
{
    if (v >= _minimum && v <= _maximum) {
        _value = v;
        return true;
    }
    _value = _default;
    return false;
}

std::string CTransportModeParam::GetClipNameFromConfig()
{
    return readString(config(), eParamID_ClipName);
}

std::string CTransportModeParam::GetReelNameFromConfig()
{
    const uint32_t reel = read(eParamID_ReelNumber);
    char text[16];
    // Padded to three digits: 7 gives "007". From 1000 on the number would need a fourth digit, so
    // "000" is shown instead.
    std::snprintf(text, sizeof text, "%03u", reel < 1000 ? reel : 0u);
    return text;
}

std::string CTransportModeParam::GetVolumeNameFromConfig()
{
    return readString(config(), eParamID_VolumeName);
}

std::string CTransportModeParam::GetMediaName(eMediaSlot_t slot)
{
    // Names the slot passed in, which need not be the selected one; SelectedSlot's descriptor
    // serves only as the table of names.
    const ParamDescriptor* d = GetParamDescriptor(eParamID_SelectedSlot);
    return d ? d->GetEnumValue(slot).GetText() : std::string();
}

bool CTransportModeParam::GetMediaUnformattedAlarm()
{
    // Other alarm bits are masked out: 0x00800001 gives true, 0x00000001 false.
    return (read(eParamID_SystemAlarmMask) & kUnformattedMedium) != 0;
}

std::string CTransportModeParam::GetTimecodeFromConfig()
{
    char text[kTimecodeBuffer];
    // Returns before the uninitialised buffer is used when no timecode could be fetched.
    if (_currentTimecode->get(text, int(sizeof text)) < 0)
        return {};
    return text;
}

bool CTransportModeParam::GetMediaLoadingFromConfig()
{
    return read(eParamID_MediaLoading) != 0;
}

bool CTransportModeParam::GetMediaAssignedFromConfig()
{
    return read(eParamID_SelectedSlot) != 0;
}

std::string CTransportModeParam::GetMediaUsage(eMediaSlot_t /*slot*/)
{
    const uint32_t available = read(eParamID_MediaAvailable);
    // Capped at two digits to keep the text within three characters: 42 gives "42%", 100 gives
    // "99%". The slot argument does not affect the figure.
    return std::to_string(available < 99 ? available : 99u) + "%";
}

std::string CTransportModeParam::GetSlotStatusFromConfig()
{
    // Read once, so the name and the test for no slot refer to the same selection. With none, the
    // method returns before looking up a name.
    const auto slot = static_cast<eMediaSlot_t>(read(eParamID_SelectedSlot));
    if (slot == eMediaSlot_None)
        return "N/A";
    // The alarm takes precedence over the figure: a slot named "A" shows "A ---" while it is set,
    // else for example "A 42%".
    return GetMediaName(slot) + " " + (GetMediaUnformattedAlarm() ? std::string("---") : GetMediaUsage(slot));
}
