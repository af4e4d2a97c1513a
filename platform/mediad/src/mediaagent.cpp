// The media daemon's answers to configuration requests.
#include "mediad/mediaagent.h"

#include <algorithm>

namespace mediad {

namespace {
constexpr unsigned kNextSlot = 6;
constexpr unsigned kFormatRequest = 4;
constexpr unsigned kStorageInUse = 1;
constexpr unsigned kProgressDone = 0;
constexpr unsigned kProgressFormatting = 1;
} // namespace

MediaAgent::MediaAgent(Config& config, std::vector<eMediaSlot_t> slots, MediaDirectory::Log log)
    : _config(config)
    , _slots(std::move(slots))
    , _log(std::move(log))
    , _presets(config, PresetStore::defaultFolder(), _log)
{
}

void MediaAgent::ParamChanged(eParam_t id, unsigned int value, timeval)
{
    if (id == eParamID_ChangeSlot && value == kNextSlot)
        changeSlot();
    else if (id == eParamID_StorageInUse && value == kFormatRequest)
        format();
    else if (id == eParamID_PresetStore || id == eParamID_PresetRecall)
        preset(id == eParamID_PresetStore, value);
}

void MediaAgent::ParamChanged(eParam_t id, std::string value, timeval)
{
    if (id == eParamID_ClipToDelete && !value.empty())
        deleteClips(value);
}

void MediaAgent::changeSlot()
{
    std::lock_guard lock(_mutex);
    const auto selected = static_cast<eMediaSlot_t>(_config.GetUInt32(eParamID_SelectedSlot));
    auto at = std::find(_slots.begin(), _slots.end(), selected);
    const eMediaSlot_t next = _slots.empty()           ? eMediaSlot_None
        : (at == _slots.end() || ++at == _slots.end()) ? _slots.front()
                                                       : *at;
    ++_answered;
    _config.SetUInt32(eParamID_MediaLoading, 1);
    _config.SetUInt32(eParamID_SelectedSlot, next);
    _config.SetUInt32(eParamID_MediaLoading, 0);
    _config.SetUInt32(eParamID_ChangeSlot, 0);
}

void MediaAgent::deleteClips(const std::string& name)
{
    std::lock_guard lock(_mutex);
    ++_answered;
    // No progress report: the panel shows a deletion's result as soon as it asked, and a progress screen
    // would cover it.
    std::string path;
    _config.GetString(eParamID_MediaDirectory, path);
    MediaDirectory directory(path, _log);
    const bool changed = name == "*" ? directory.deleteAllClips() > 0
                                     : directory.deleteClip(name) == MediaDirectory::Outcome::Deleted;
    if (changed)
        mediaUpdated();
    _config.SetString(eParamID_ClipToDelete, "");
}

void MediaAgent::format()
{
    std::lock_guard lock(_mutex);
    ++_answered;
    _config.SetUInt32(eParamID_ProgressBar, kProgressFormatting);
    std::string path;
    _config.GetString(eParamID_MediaDirectory, path);
    MediaDirectory directory(path, _log);
    // Told even when something stayed: whatever went is no clip any more.
    if (directory.open()) {
        directory.empty();
        mediaUpdated();
    }
    _config.SetUInt32(eParamID_ProgressBar, kProgressDone);
    _config.SetUInt32(eParamID_StorageInUse, kStorageInUse);
}

void MediaAgent::preset(bool store, unsigned number)
{
    std::lock_guard lock(_mutex);
    ++_answered;
    const auto result = static_cast<unsigned>(store ? _presets.store(number) : _presets.recall(number));
    // Through 0, so that a repeated result is announced again.
    const eParam_t status = store ? eParamID_PresetStoreStatus : eParamID_PresetRecallStatus;
    _config.SetUInt32(status, 0);
    _config.SetUInt32(status, result);
}

void MediaAgent::mediaUpdated()
{
    // A new value each time, so that every change is announced as one.
    _config.SetUInt32(eParamID_MediaUpdated, (_config.GetUInt32(eParamID_MediaUpdated) + 1) & 0x7FFFFFFF);
}

} // namespace mediad
