// Model behind the transport page: clip, medium, fill level, volume and the running timecode.
#pragma once

#include "paramstore/cparam_zpx.h"
#include "paramstore/paramtypes.h"

#include <cstdint>
#include <memory>
#include <string>

class Config;
class ShmString;
class Timecode;

// Every reader asks the configuration afresh. The timecode handles ("transport_timecode" and the
// recorder's "/mox_currentTimecode", under the panel's shared-memory names) are opened whatever the
// descriptor; a failure of the timecode record ends construction with its exception.
class CTransportModeParam : public CParam_ZPX
{
public:
    CTransportModeParam(int id, Config* config);
    ~CTransportModeParam() override;

    bool ReadValueFromConfig() override;
    // The transport value is never written back or stepped through this model.
    bool WriteValueToConfig() override { return false; }
    void SetValueSuccessor() { }
    void SetValuePredecessor() { }
    virtual uint32_t GetValue() { return _value; }

    bool SetValue(uint32_t v);
    void InitToFactory() { _value = _default; }

    std::string GetClipNameFromConfig();
    // "%03d" of the reel number; "000" from 1000 on.
    std::string GetReelNameFromConfig();
    std::string GetVolumeNameFromConfig();
    // The slot's name from the descriptor of SelectedSlot.
    std::string GetMediaName(eMediaSlot_t slot);
    bool GetMediaUnformattedAlarm();
    // The recorder's current timecode, at most 15 characters; empty while it has not published one.
    std::string GetTimecodeFromConfig();
    bool GetMediaLoadingFromConfig();
    bool GetMediaAssignedFromConfig();
    // The fill level of the current medium, at most 99, and "%"; `slot` selects nothing.
    std::string GetMediaUsage(eMediaSlot_t slot);
    // "N/A" with no slot, else the name, a space and the usage ("---" on an unformatted medium).
    std::string GetSlotStatusFromConfig();

    uint32_t GetMinimum() const { return _minimum; }
    uint32_t GetMaximum() const { return _maximum; }
    uint32_t GetDefault() const { return _default; }
    Timecode& GetTimecodeSegment() { return *_timecode; }

private:
    uint32_t read(eParam_t id);

    uint32_t _minimum = 0;
    uint32_t _maximum = 0;
    uint32_t _default = 0;
    uint32_t _value = 0;
    std::unique_ptr<Timecode> _timecode;
    std::unique_ptr<ShmString> _currentTimecode;
};
