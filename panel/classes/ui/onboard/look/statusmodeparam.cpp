// Status page model.
#include "statusmodeparam.h"

#include "modelconfig_p.h"
#include "timecode.h"

#include "mirex/shmstring.h"
#include "paramstore/paramdescriptor.h"

#include <cstdio>

using namespace zel::ui::look::detail;

namespace {

// Status mode and record-mode I/O flag of the transport states 0 to 15; above 15: standby, I/O.
struct StatusRow
{
    int mode;
    bool recordModeIO;
};
// clang-format off
constexpr StatusRow kStatusByTransportState[16] = {
    {2, true},  {2, true},  {1, true},                          // idle, stopped, record
    {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, // play, fast forward
    {0, false}, {0, false}, {0, false}, {0, false}, {0, false}, // slow play, reverse
    {0, false}, {0, false}, {0, false},                         // reverse 16x, step, paused
};
// clang-format on

StatusRow statusRow(uint32_t transportState)
{
    // The bound is tested before the table is indexed, so a state of 16 or more gives the standby
    // row instead of reading past the end.
    return transportState < 16 ? kStatusByTransportState[transportState] : StatusRow {2, true};
}

constexpr size_t kTimecodeBuffer = 16;

} // namespace

CStatusModeParam::CStatusModeParam(int id, Config* config)
    : CParam_ZPX(static_cast<eParam_t>(id), eCParam_Status, config)
{
    // The descriptor comes from the constructor's config, while later reads and writes go through
    // config(). A missing descriptor is only reported; construction goes on with what rangeOf
    // gives for null.
    ParamDescriptor* own = descriptorOf(config, _paramID);
    if (!own)
        reportMissingDescriptor("CStatusModeParam", _paramID);
    const Range r = rangeOf(own);
    _minimum = r.minimum;
    _maximum = r.maximum;
    _default = r.fallback;
    // Must follow the range assignments, since it copies _default into _value.
    InitToFactory();
    // The name goes through panelShmName so that it matches a recorder with the same prefix:
    // prefix "p1" gives "/p1mox_inputTimecode".
    _inputTimecode = std::make_unique<ShmString>(panelShmName("mox_inputTimecode").c_str());
}

CStatusModeParam::~CStatusModeParam() = default;

// The page getters below share this path. It leaves _value alone and keeps nothing, so two calls
// in a row can see different settings.
uint32_t CStatusModeParam::read(eParam_t id)
{
    return readUInt32(config(), id);
}

bool CStatusModeParam::ReadValueFromConfig()
{
    // An out-of-range number is not kept: SetValue puts the default in its place, and the false
    // result tells the caller that the value shown is not the configured one.
    const bool ok = SetValue(read(GetParamEnum()));
    if (!ok)
        std::fputs("SetValue failed in CStatusModeParam::ReadValueFromConfig.\n", stderr);
    return ok;
}

bool CStatusModeParam::WriteValueToConfig()
{
    return writeUInt32(config(), GetParamID(), _value);
}

bool CStatusModeParam::SetValue(uint32_t v)
{
    // Both ends belong to the range. With a range of 0 to 2 and a default of 0, a v of 2 is
    // stored, while 3 stores 0 and returns false.
    if (v >= _minimum && v <= _maximum) {
        _value = v;
        return true;
    }
    _value = _default;
    return false;
}

void CStatusModeParam::SetValueSuccessor()
{
    // Moves only the model's value; the configuration keeps the old one until WriteValueToConfig
    // is called.
    _value = wrapped(_value, 1, _minimum, _maximum);
}

void CStatusModeParam::SetValuePredecessor()
{
    _value = wrapped(_value, -1, _minimum, _maximum);
}

int CStatusModeParam::GetStatusMode()
{
    // Transport state 2 gives mode 1, the record page, and state 3 gives mode 0, the play page.
    // The state is read here and not taken from _value.
    return statusRow(read(eParamID_TransportState)).mode;
}

bool CStatusModeParam::UseRecordModeIODisplay()
{
    // Reads the transport state separately from GetStatusMode, so if the state changes between the
    // two calls, the flag and the mode can come from different table rows.
    return statusRow(read(eParamID_TransportState)).recordModeIO;
}

// clang-format off
uint32_t CStatusModeParam::DetectInputFormat()           { return read(eParamID_InputFormat); }
// Like its neighbours, returns the raw number stored under one id, without a range check against
// this model's limits.
uint32_t CStatusModeParam::DetectReferenceFormat()       { return read(eParamID_ReferenceFormat); }
uint32_t CStatusModeParam::DetectSidebarFormat()         { return read(eParamID_SidebarFormat); }
uint32_t CStatusModeParam::DetectMediaFormat()           { return read(eParamID_MediaFormat); }
uint32_t CStatusModeParam::GetHWOutputFormatFromConfig() { return read(eParamID_HWOutputFormat); }
uint32_t CStatusModeParam::GetRecordFormat()             { return read(eParamID_RecordFormat); }
uint32_t CStatusModeParam::GetOutputConversionFormat()   { return read(eParamID_VideoOutConvert); }
uint32_t CStatusModeParam::GetDownconversion()           { return read(eParamID_Downconversion); }
uint32_t CStatusModeParam::GetEncodeType()               { return read(eParamID_EncodeType); }
uint32_t CStatusModeParam::GetDecodeType()               { return read(eParamID_MediaDecodeType); }
uint32_t CStatusModeParam::GetVideoSourceFromConfig()    { return read(eParamID_VideoInput); }
uint32_t CStatusModeParam::GetAudioSourceFromConfig()    { return read(eParamID_AudioInput); }
uint32_t CStatusModeParam::GetGenlockSourceFromConfig()  { return read(eParamID_GenlockSource); }
uint32_t CStatusModeParam::GetSidebarKeyModeFromConfig() { return read(eParamID_SidebarKeyMode); }
uint32_t CStatusModeParam::GetTimecodeIn()               { return read(eParamID_TimecodeIn); }
// Returns the whole mask; picking out single alarm bits is left to the caller.
uint32_t CStatusModeParam::GetAlarmStatusFromConfig()    { return read(eParamID_SystemAlarmMask); }
// The stored number is reduced to a flag: any nonzero value counts as present.
bool CStatusModeParam::GetCaptioningPresent()            { return read(eParamID_CaptioningPresent) != 0; }
uint32_t CStatusModeParam::GetIntervalFrames()           { return read(eParamID_RecordInterval); }
uint32_t CStatusModeParam::GetIntervalTime()             { return read(eParamID_RecordIntervalTime); }
// clang-format on

std::string CStatusModeParam::GetSlotFromConfig()
{
    // Slot 0 means that none is selected and is answered before the descriptor is looked up. A
    // selected slot without a descriptor gives an empty text, which stays distinct from "X".
    const uint32_t slot = read(eParamID_SelectedSlot);
    if (slot == 0)
        return "X";
    const ParamDescriptor* d = GetParamDescriptor(eParamID_SelectedSlot);
    return d ? d->GetEnumValue(slot).GetText() : std::string();
}

std::string CStatusModeParam::firstText(eParam_t descriptorId, uint32_t value)
{
    // The value comes from the caller and is not read here, so it must belong to the same
    // parameter as descriptorId. The type is tested first because only an enumeration has entries
    // to look up.
    const ParamDescriptor* d = GetParamDescriptor(descriptorId);
    return d && d->GetType() == eCParam_Enum ? d->GetEnumValue(value).GetText() : std::string();
}

std::string CStatusModeParam::GetDownconversionModeString(uint32_t value)
{
    return firstText(eParamID_Downconversion, value);
}

std::string CStatusModeParam::GetTimecodeInString(uint32_t value)
{
    return firstText(eParamID_TimecodeIn, value);
}

std::string CStatusModeParam::GetInputTimecodeFromConfig()
{
    char text[kTimecodeBuffer];
    // The buffer is not initialised, so a negative result must return before the text is used.
    if (_inputTimecode->get(text, int(sizeof text)) < 0)
        return {};
    return text;
}
