// The media daemon's answers to configuration requests.
#include "mediad/mediaagent.h"

#include "paramstore/alarmproducer.h"
#include "zel/logtext.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace mediad {

namespace {
constexpr unsigned kNextSlot = 6;
constexpr unsigned kMediaError = 14; // a ChangeSlot value the panel shows as a media alarm
constexpr unsigned kFormatRequest = 4;
constexpr unsigned kStorageInUse = 1;
constexpr unsigned kProgressDone = 0;
constexpr unsigned kProgressFormatting = 1;
// The reason the recorder gives when Record is refused on such a medium.
constexpr const char* kReadOnlyText = "Media Read Only";
constexpr unsigned kReadOnlyCode = 2005; // the recorder's reason id for it
constexpr std::chrono::milliseconds kMediaLookInterval {1000};

unsigned fillOf(const struct statvfs& fs)
{
    if (fs.f_blocks == 0)
        return 0;
    // The recorder's own measure is the free share, rounded; the fill is what it leaves.
    const auto free = static_cast<unsigned>(std::lround(100.0 * double(fs.f_bfree) / double(fs.f_blocks)));
    return free >= 100 ? 0 : 100 - free;
}

// Whether the directory open as `fd` is the root of a mount; false, with `known` false, when the kernel
// does not say.
bool isMountRoot(int fd, bool& known)
{
    struct statx stx
    {
    };
    known = ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &stx) == 0
        && (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
    return known && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}
} // namespace

MediaAgent::MediaAgent(
    Config& config, std::vector<eMediaSlot_t> slots, MediaDirectory::Log log, Options options)
    : _config(config)
    , _slots(std::move(slots))
    , _log(std::move(log))
    , _options(std::move(options))
    , _presets(PresetStore::appliance(config, _log))
{
    struct stat root
    {
    };
    if (::stat("/", &root) == 0)
        _systemDevice = root.st_dev;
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
        Served served;
        served.slot = medium.slot;
        served.path = resolved;
        const std::string path = resolved;
        const size_t slash = path.find_last_of('/');
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        served.name = path == "/" ? "." : path.substr(slash + 1);
        served.parentFd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (served.parentFd < 0) {
            _log("Medium " + zel::logText(medium.path) + " of slot " + std::to_string(medium.slot)
                + " is not served: " + std::strerror(errno));
            continue;
        }
        look(served);
        _served.push_back(std::move(served));
    }
    {
        std::lock_guard lock(_mutex);
        const Served* selected
            = servedIn(static_cast<eMediaSlot_t>(_config.GetUInt32(eParamID_SelectedSlot)));
        if (selected && selected->present && servedNamed() != selected)
            _config.SetString(eParamID_MediaDirectory, selected->path);
        _recording = _config.GetUInt32(eParamID_TransportState) == eTransportState_Record;
        publishFill();
    }
    _fillWatch = std::thread([this] { watchFill(); });
    if (::pipe2(_stopPipe, O_CLOEXEC) == 0)
        _mountWatch = std::thread([this] { watchMounts(); });
    else
        _log(std::string("Media are not watched: ") + std::strerror(errno));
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
    if (_mountWatch.joinable()) {
        const char stop = 0;
        while (::write(_stopPipe[1], &stop, 1) < 0 && errno == EINTR) { }
        _mountWatch.join();
    }
    for (const int fd : _stopPipe)
        if (fd >= 0)
            ::close(fd);
    for (const Served& served : _served)
        ::close(served.parentFd);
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

MediaAgent::Served* MediaAgent::servedIn(eMediaSlot_t slot)
{
    const auto at
        = std::find_if(_served.begin(), _served.end(), [&](const Served& s) { return s.slot == slot; });
    return at == _served.end() ? nullptr : &*at;
}

MediaAgent::Current MediaAgent::currentMedium(Served& served)
{
    Current current;
    // O_NOFOLLOW: a link put in the place's stead is no medium.
    const int fd
        = ::openat(served.parentFd, served.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st
    {
    }, parent {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || ::fstat(served.parentFd, &parent) != 0) {
        if (fd >= 0)
            ::close(fd);
        return current;
    }
    bool known = false;
    const bool mountRoot = isMountRoot(fd, known) || (!known && st.st_dev != parent.st_dev);
    served.mountPoint = served.mountPoint || mountRoot;
    // A card's place with no file system of its own mounted (the folder under the mount) holds nothing,
    // nor does one with a folder of the system's own disk mounted there.
    if (served.mountPoint && (!mountRoot || st.st_dev == _systemDevice)) {
        ::close(fd);
        return current;
    }
    current.fd = fd;
    current.device = st.st_dev;
    current.inode = st.st_ino;
    return current;
}

bool MediaAgent::look(Served& served)
{
    const Current current = currentMedium(served);
    const bool present = current.fd >= 0;
    if (present)
        ::close(current.fd);
    const bool changed = present != served.present
        || (present && (current.device != served.device || current.inode != served.inode));
    served.present = present;
    served.device = current.device;
    served.inode = current.inode;
    return changed;
}

MediaAgent::Served* MediaAgent::servedNamed(std::string* named, int* fd)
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
    for (Served& served : _served) {
        const Current current = currentMedium(served);
        if (current.fd < 0)
            continue;
        if (current.device == st.st_dev && current.inode == st.st_ino) {
            if (fd)
                *fd = current.fd;
            else
                ::close(current.fd);
            return &served;
        }
        ::close(current.fd);
    }
    return nullptr;
}

void MediaAgent::changeSlot()
{
    std::lock_guard lock(_mutex);
    clearOwnAlarm();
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
    Served* served = servedIn(next);
    if (served)
        look(*served);
    const Served* medium = served && served->present ? served : nullptr;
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
    _readOnly = false;
}

void MediaAgent::showRefusal()
{
    // Before the request's own answer: the panel draws a request's result when it is answered, so a
    // refusal after the answer would come under a result that reads as done.
    if (!_refused)
        return;
    _refused = false;
    if (_readOnly) {
        _readOnly = false;
        raiseReadOnly();
        return;
    }
    _config.SetUInt32(eParamID_ChangeSlot, kMediaError);
    _config.SetUInt32(eParamID_ChangeSlot, 0);
}

void MediaAgent::raiseReadOnly()
{
    // The alarm Record's refusal raises, with the same text: the panel shows it as it shows that one. The
    // reason's code marks it as raised here. Kept up (the panel reads it when told) until this daemon's
    // next request or another medium.
    zel::alarms::Alarm alarm;
    alarm.set_state(zel::alarms::Alarm::SET);
    alarm.set_severity(zel::alarms::Alarm::ERROR);
    zel::alarms::Error* error = alarm.add_errors();
    error->set_text(kReadOnlyText);
    error->set_code(kReadOnlyCode);
    alarm.set_raised_at(static_cast<uint64_t>(std::time(nullptr)));
    if (_config.SetData(eParamID_AlarmRecordInhibited, alarm.SerializeAsString())) {
        _ownAlarm = alarm.SerializeAsString();
        return;
    }
    _config.SetUInt32(eParamID_ChangeSlot, kMediaError);
    _config.SetUInt32(eParamID_ChangeSlot, 0);
}

void MediaAgent::clearOwnAlarm()
{
    if (_ownAlarm.empty())
        return;
    // Only as raised here: one the recorder raised since is the recorder's to clear.
    std::string now;
    if (_config.GetData(eParamID_AlarmRecordInhibited, now) && now == _ownAlarm)
        AlarmProducer::clear(&_config, eParamID_AlarmRecordInhibited);
    _ownAlarm.clear();
}

void MediaAgent::endEarlierRefusal()
{
    // A new request has its own answer: a refusal still up (this daemon's or a refused Record's) ends, so
    // that this one's, the same text again, is announced as new.
    _ownAlarm.clear();
    std::string now;
    zel::alarms::Alarm alarm;
    if (_config.GetData(eParamID_AlarmRecordInhibited, now) && alarm.ParseFromString(now)
        && alarm.state() == zel::alarms::Alarm::SET)
        AlarmProducer::clear(&_config, eParamID_AlarmRecordInhibited);
}

const MediaAgent::Served* MediaAgent::servedDirectory(
    std::unique_ptr<MediaDirectory>& directory, const std::string& request)
{
    std::string path;
    int fd = -1;
    const Served* served = servedNamed(&path, &fd);
    if (path.empty()) {
        _log("No media directory is set");
        return nullptr;
    }
    if (!served) {
        refuse("Refused to " + request + " in " + zel::logText(path) + ": not a medium of this unit");
        return nullptr;
    }
    // The medium at the slot's place, as opened there: whatever MediaDirectory names is never used.
    directory = std::make_unique<MediaDirectory>(fd, served->path, _log);
    return served;
}

void MediaAgent::deleteClips(const std::string& name)
{
    std::lock_guard lock(_mutex);
    ++_answered;
    endEarlierRefusal();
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
        if (failed > 0) {
            _refused = true;
            _readOnly = directory->readOnly();
        }
    }
    showRefusal();
    _config.SetString(eParamID_ClipToDelete, "");
}

void MediaAgent::format()
{
    std::lock_guard lock(_mutex);
    ++_answered;
    endEarlierRefusal();
    _config.SetUInt32(eParamID_ProgressBar, kProgressFormatting);
    std::unique_ptr<MediaDirectory> directory;
    const bool served = servedDirectory(directory, "format") != nullptr;
    // Told even when something stayed: whatever went is no clip any more.
    if (served) {
        // Something that stayed (logged) makes the format a failure, shown as one after its progress.
        if (!directory->empty()) {
            _refused = true;
            _readOnly = directory->readOnly();
        }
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
    return path.empty() || ::statvfs(path.c_str(), &fs) != 0 ? 0 : fillOf(fs);
}

void MediaAgent::publishFill()
{
    // Only a served medium is measured, as it is at its place now: MediaDirectory alone names nothing to
    // look at.
    int fd = -1;
    struct statvfs fs
    {
    };
    const unsigned fill = servedNamed(nullptr, &fd) && ::fstatvfs(fd, &fs) == 0 ? fillOf(fs) : 0;
    if (fd >= 0)
        ::close(fd);
    if (_config.GetUInt32(eParamID_MediaAvailable) != fill)
        _config.SetUInt32(eParamID_MediaAvailable, fill);
}

void MediaAgent::mediaChanged()
{
    std::lock_guard lock(_mutex);
    for (Served& served : _served) {
        const bool wasPresent = served.present;
        if (!look(served))
            continue;
        const std::string slot = std::to_string(served.slot);
        _log(served.present ? "A medium is in slot " + slot + " at " + zel::logText(served.path)
                            : "The medium of slot " + slot + " at " + zel::logText(served.path) + " is gone");
        const auto selected = static_cast<eMediaSlot_t>(_config.GetUInt32(eParamID_SelectedSlot));
        if (selected != served.slot && !(selected == eMediaSlot_None && _emptySlot == served.slot))
            continue;
        clearOwnAlarm();
        // A medium replaced at once is one gone and another come: the recorder takes it as a new one.
        if (wasPresent && selected == served.slot) {
            _config.SetString(eParamID_MediaDirectory, "");
            _emptySlot = served.slot;
            _config.SetUInt32(eParamID_SelectedSlot, eMediaSlot_None);
            publishFill();
        }
        if (served.present) {
            _config.SetString(eParamID_MediaDirectory, served.path);
            _emptySlot = eMediaSlot_None;
            _config.SetUInt32(eParamID_SelectedSlot, served.slot);
            publishFill();
        }
    }
}

void MediaAgent::watchMounts()
{
    // The kernel's mount table wakes a poll with POLLPRI on every mount and unmount.
    const int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (table < 0)
        _log(std::string("Media are not watched: /proc/self/mountinfo: ") + std::strerror(errno));
    pollfd fds[2] = {{_stopPipe[0], POLLIN, 0}, {table, POLLPRI, 0}};
    while (true) {
        // Looked at each second too: a change made while the last one was answered may wake nobody.
        const int ready = ::poll(fds, table < 0 ? 1 : 2, int(kMediaLookInterval.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            _log(std::string("Media are not watched: ") + std::strerror(errno));
            break;
        }
        if (fds[0].revents != 0)
            break;
        mediaChanged();
    }
    if (table >= 0)
        ::close(table);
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
