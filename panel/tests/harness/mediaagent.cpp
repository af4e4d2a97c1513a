// The outside media daemon's part, played in a test process.
#include "mediaagent.h"

#include <algorithm>

namespace panelharness {

namespace {
constexpr unsigned kNextSlot = 6;
constexpr unsigned kFormatRequest = 4;
constexpr unsigned kPresetDone = 1;
constexpr unsigned kPresetFailed = 2;
constexpr unsigned kPresetEmpty = 3;
constexpr unsigned kPresets = 20;
} // namespace

MediaAgent::MediaAgent(std::vector<eMediaSlot_t> slots)
    : _config(ConfigFactoryImpl::GetInstance().Connect(GetConfigURI("udp")))
    , _slots(std::move(slots))
{
    _listening = _config && _config->AddListener(this);
}

MediaAgent::~MediaAgent()
{
    if (_config)
        _config->RemoveListener(this);
}

void MediaAgent::ParamChanged(eParam_t id, unsigned int value, timeval)
{
    if (id == eParamID_ChangeSlot && value == kNextSlot) {
        const auto selected = static_cast<eMediaSlot_t>(_config->GetUInt32(eParamID_SelectedSlot));
        auto at = std::find(_slots.begin(), _slots.end(), selected);
        const eMediaSlot_t next = _slots.empty()           ? eMediaSlot_None
            : (at == _slots.end() || ++at == _slots.end()) ? _slots.front()
                                                           : *at;
        ++_answered;
        _config->SetUInt32(eParamID_MediaLoading, 1);
        _config->SetUInt32(eParamID_SelectedSlot, next);
        _config->SetUInt32(eParamID_MediaLoading, 0);
        _config->SetUInt32(eParamID_ChangeSlot, 0);
    } else if (id == eParamID_StorageInUse && value == kFormatRequest) {
        ++_answered;
        _config->SetUInt32(eParamID_ProgressBar, 1);
        _config->SetUInt32(eParamID_ProgressBar, 0);
        _config->SetUInt32(eParamID_StorageInUse, 1);
    } else if (id == eParamID_PresetStore || id == eParamID_PresetRecall) {
        const bool store = id == eParamID_PresetStore;
        const bool valid = value >= 1 && value <= kPresets;
        unsigned result = valid ? kPresetDone : kPresetFailed;
        if (store && valid)
            _storedPresets.insert(value);
        else if (valid && !_storedPresets.contains(value))
            result = kPresetEmpty;
        ++_answered;
        // Through 0, so that a repeated result is announced again.
        const eParam_t status = store ? eParamID_PresetStoreStatus : eParamID_PresetRecallStatus;
        _config->SetUInt32(status, 0);
        _config->SetUInt32(status, result);
    }
}

void MediaAgent::ParamChanged(eParam_t id, std::string value, timeval)
{
    if (id != eParamID_ClipToDelete || value.empty())
        return;
    ++_answered;
    _config->SetUInt32(eParamID_ProgressBar, 2);
    _config->SetUInt32(eParamID_ProgressBar, 0);
    _config->SetString(eParamID_ClipToDelete, "");
}

} // namespace panelharness
