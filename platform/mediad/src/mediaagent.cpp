// The media daemon's answers to configuration requests.
#include "mediad/mediaagent.h"

#include "zel/logtext.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mediad {

namespace {
constexpr unsigned kNextSlot = 6;
constexpr unsigned kMediaError = 14; // a ChangeSlot value the panel shows as a media alarm
constexpr unsigned kFormatRequest = 4;
constexpr unsigned kStorageInUse = 1;
constexpr unsigned kProgressDone = 0;
constexpr unsigned kProgressFormatting = 1;
} // namespace

MediaAgent::MediaAgent(
    Config& config, std::vector<eMediaSlot_t> slots, MediaDirectory::Log log, Options options)
    : _config(config)
    , _slots(std::move(slots))
    , _log(std::move(log))
    , _options(std::move(options))
    , _presets(config, PresetStore::defaultFolder(), _log)
{
    // Resolved once: what MediaDirectory names later is compared with these, never taken as it stands.
    for (const Medium& medium : _options.media) {
        char resolved[PATH_MAX];
        struct stat st
        {
        };
        errno = 0;
        if (!::realpath(medium.path.c_str(), resolved) || ::stat(resolved, &st) != 0
            || !S_ISDIR(st.st_mode)) {
            _log("Medium " + zel::logText(medium.path) + " of slot " + std::to_string(medium.slot)
                + " is not served: " + (errno ? std::strerror(errno) : "not a directory"));
            continue;
        }
        _served.push_back({medium.slot, resolved, st.st_dev, st.st_ino});
    }
    {
        std::lock_guard lock(_mutex);
        const Served* selected
            = servedIn(static_cast<eMediaSlot_t>(_config.GetUInt32(eParamID_SelectedSlot)));
        if (selected && servedNamed() != selected)
            _config.SetString(eParamID_MediaDirectory, selected->path);
        _recording = _config.GetUInt32(eParamID_TransportState) == eTransportState_Record;
        publishFill();
    }
    _fillWatch = std::thread([this] { watchFill(); });
}

MediaAgent::MediaAgent(Config& config, std::vector<eMediaSlot_t> slots, MediaDirectory::Log log)
    : MediaAgent(config, std::move(slots), std::move(log), Options())
{
}

MediaAgent::~MediaAgent()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _fillWatch.join();
}

void MediaAgent::ParamChanged(eParam_t id, unsigned int value, timeval)
{
    if (id == eParamID_ChangeSlot && value == kNextSlot)
        changeSlot();
    else if (id == eParamID_StorageInUse && value == kFormatRequest)
        format();
    else if (id == eParamID_PresetStore || id == eParamID_PresetRecall)
        preset(id == eParamID_PresetStore, value);
    else if (id == eParamID_TransportState) {
        std::lock_guard lock(_mutex);
        _recording = value == eTransportState_Record;
        _wake.notify_all();
    }
}

void MediaAgent::ParamChanged(eParam_t id, std::string value, timeval)
{
    if (id == eParamID_ClipToDelete && !value.empty())
        deleteClips(value);
}

const MediaAgent::Served* MediaAgent::servedIn(eMediaSlot_t slot) const
{
    const auto at
        = std::find_if(_served.begin(), _served.end(), [&](const Served& s) { return s.slot == slot; });
    return at == _served.end() ? nullptr : &*at;
}

const MediaAgent::Served* MediaAgent::servedNamed(std::string* named)
{
    std::string path;
    _config.GetString(eParamID_MediaDirectory, path);
    if (named)
        *named = path;
    struct stat st
    {
    };
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return nullptr;
    const auto at = std::find_if(_served.begin(), _served.end(),
        [&](const Served& s) { return s.device == st.st_dev && s.inode == st.st_ino; });
    return at == _served.end() ? nullptr : &*at;
}

void MediaAgent::changeSlot()
{
    std::lock_guard lock(_mutex);
    auto selected = static_cast<eMediaSlot_t>(_config.GetUInt32(eParamID_SelectedSlot));
    // An empty slot reads as no medium (0); the walk goes on from the slot itself.
    if (selected == eMediaSlot_None)
        selected = _emptySlot;
    auto at = std::find(_slots.begin(), _slots.end(), selected);
    const eMediaSlot_t next = _slots.empty()           ? eMediaSlot_None
        : (at == _slots.end() || ++at == _slots.end()) ? _slots.front()
                                                       : *at;
    ++_answered;
    _config.SetUInt32(eParamID_MediaLoading, 1);
    // As long as a mount of the medium takes.
    std::this_thread::sleep_for(_options.mountTime);
    const Served* medium = servedIn(next);
    const std::string directory = medium ? medium->path : std::string();
    std::string current;
    _config.GetString(eParamID_MediaDirectory, current);
    if (directory != current)
        _config.SetString(eParamID_MediaDirectory, directory);
    // A slot holding no medium shows as no medium, as a pulled one does.
    _emptySlot = medium ? eMediaSlot_None : next;
    _config.SetUInt32(eParamID_SelectedSlot, medium ? next : eMediaSlot_None);
    publishFill();
    _config.SetUInt32(eParamID_MediaLoading, 0);
    _config.SetUInt32(eParamID_ChangeSlot, 0);
}

void MediaAgent::refuse(const std::string& line)
{
    _log(line);
    _refused = true;
}

void MediaAgent::showRefusal()
{
    // Before the request's own answer: the panel draws a request's result when it is answered, so a
    // refusal after the answer would come under a result that reads as done.
    if (!_refused)
        return;
    _refused = false;
    _config.SetUInt32(eParamID_ChangeSlot, kMediaError);
    _config.SetUInt32(eParamID_ChangeSlot, 0);
}

const MediaAgent::Served* MediaAgent::servedDirectory(
    std::unique_ptr<MediaDirectory>& directory, const std::string& request)
{
    std::string path;
    const Served* served = servedNamed(&path);
    if (path.empty()) {
        _log("No media directory is set");
        return nullptr;
    }
    if (!served) {
        refuse("Refused to " + request + " in " + zel::logText(path) + ": not a medium of this unit");
        return nullptr;
    }
    // The served path itself is opened and checked again: whatever MediaDirectory names is never used.
    directory = std::make_unique<MediaDirectory>(served->path, _log);
    dev_t device = 0;
    ino_t inode = 0;
    if (!directory->identify(device, inode) || device != served->device || inode != served->inode) {
        refuse("Refused to " + request + " in " + zel::logText(served->path)
            + ": no longer the medium of slot " + std::to_string(served->slot));
        return nullptr;
    }
    return served;
}

void MediaAgent::deleteClips(const std::string& name)
{
    std::lock_guard lock(_mutex);
    ++_answered;
    // No progress report: the panel shows a deletion's result once it is answered, and a progress screen
    // would cover it.
    std::unique_ptr<MediaDirectory> directory;
    if (servedDirectory(directory, "delete \"" + zel::logText(name) + "\"")) {
        // A movie that stayed (a read-only medium, a failed removal; logged) is a failure the panel shows
        // as one: its own message reads as success.
        int failed = 0;
        bool changed = false;
        if (name == "*") {
            changed = directory->deleteAllClips(&failed) > 0;
        } else {
            const MediaDirectory::Outcome outcome = directory->deleteClip(name);
            changed = outcome == MediaDirectory::Outcome::Deleted;
            failed = outcome == MediaDirectory::Outcome::Failed;
        }
        if (changed) {
            mediaUpdated();
            publishFill();
        }
        _refused = _refused || failed > 0;
    }
    showRefusal();
    _config.SetString(eParamID_ClipToDelete, "");
}

void MediaAgent::format()
{
    std::lock_guard lock(_mutex);
    ++_answered;
    _config.SetUInt32(eParamID_ProgressBar, kProgressFormatting);
    std::unique_ptr<MediaDirectory> directory;
    const bool served = servedDirectory(directory, "format") != nullptr;
    // Told even when something stayed: whatever went is no clip any more.
    if (served) {
        // Something that stayed (logged) makes the format a failure, shown as one after its progress.
        if (!directory->empty())
            _refused = true;
        mediaUpdated();
        publishFill();
    }
    showRefusal();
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

unsigned MediaAgent::fillPercent(const std::string& path)
{
    struct statvfs fs
    {
    };
    if (path.empty() || ::statvfs(path.c_str(), &fs) != 0 || fs.f_blocks == 0)
        return 0;
    // The recorder's own measure is the free share, rounded; the fill is what it leaves.
    const auto free = static_cast<unsigned>(std::lround(100.0 * double(fs.f_bfree) / double(fs.f_blocks)));
    return free >= 100 ? 0 : 100 - free;
}

void MediaAgent::publishFill()
{
    // Only a served medium is measured: MediaDirectory alone names nothing to look at.
    const Served* served = servedNamed();
    const unsigned fill = served ? fillPercent(served->path) : 0;
    if (_config.GetUInt32(eParamID_MediaAvailable) != fill)
        _config.SetUInt32(eParamID_MediaAvailable, fill);
}

void MediaAgent::watchFill()
{
    std::unique_lock lock(_mutex);
    bool wasRecording = false;
    while (!_stopping) {
        if (_recording || wasRecording) {
            wasRecording = _recording;
            _wake.wait_for(lock, _options.fillInterval, [&] { return _stopping; });
            // Once more after the take, when its file is closed.
            if (!_stopping)
                publishFill();
        } else {
            _wake.wait(lock, [&] { return _stopping || _recording; });
            wasRecording = true;
        }
    }
}

} // namespace mediad
