// Model behind the status pages: which page the transport state calls for, and fresh reads of the
// settings and the input timecode those pages show.
#pragma once

#include "paramstore/cparam_zpx.h"

#include <cstdint>
#include <memory>
#include <string>

class Config;
class ShmString;

// Status modes: 0 the play page, 1 the record page, 2 the standby page.
class CStatusModeParam : public CParam_ZPX
{
public:
    CStatusModeParam(int id, Config* config);
    ~CStatusModeParam() override;

    bool ReadValueFromConfig() override;
    bool WriteValueToConfig() override;
    virtual uint32_t GetValue() { return _value; }

    // Stores v when it lies inside the range, else the default; true when v was stored.
    bool SetValue(uint32_t v);
    void SetValueSuccessor();
    void SetValuePredecessor();
    void InitToFactory() { _value = _default; }

    // Each of these reads the configuration at every call.
    int GetStatusMode();
    bool UseRecordModeIODisplay();
    uint32_t DetectInputFormat();
    uint32_t DetectReferenceFormat();
    uint32_t DetectSidebarFormat();
    uint32_t DetectMediaFormat();
    uint32_t GetHWOutputFormatFromConfig();
    uint32_t GetRecordFormat();
    uint32_t GetOutputConversionFormat();
    uint32_t GetDownconversion();
    uint32_t GetEncodeType();
    uint32_t GetDecodeType();
    uint32_t GetVideoSourceFromConfig();
    uint32_t GetAudioSourceFromConfig();
    uint32_t GetGenlockSourceFromConfig();
    uint32_t GetSidebarKeyModeFromConfig();
    uint32_t GetTimecodeIn();
    uint32_t GetAlarmStatusFromConfig();
    bool GetCaptioningPresent();
    uint32_t GetIntervalFrames();
    uint32_t GetIntervalTime();
    // "X" while no slot is selected, else the slot's name from the descriptor of SelectedSlot.
    std::string GetSlotFromConfig();

    // The first text of the descriptor's entry for the value; empty without an enumeration descriptor.
    std::string GetDownconversionModeString(uint32_t value);
    std::string GetTimecodeInString(uint32_t value);

    // The recorder's input timecode, at most 15 characters; empty while the recorder has not published
    // it (the next call tries again).
    std::string GetInputTimecodeFromConfig();

    uint32_t GetMinimum() const { return _minimum; }
    uint32_t GetMaximum() const { return _maximum; }
    uint32_t GetDefault() const { return _default; }

private:
    uint32_t read(eParam_t id);
    std::string firstText(eParam_t descriptorId, uint32_t value);

    uint32_t _minimum = 0;
    uint32_t _maximum = 0;
    uint32_t _default = 0;
    uint32_t _value = 0;
    std::unique_ptr<ShmString> _inputTimecode;
};
