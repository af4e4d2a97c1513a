// Storage watcher and rollover bookkeeping.
#include "mediamanager.h"

#include "daxlog.h"
#include "zel/logtext.h"

#include <QTimerEvent>

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cmath>
#include <cstring>

namespace {

// Measures the active path twice a second and turns the result into signals: medium lost, roll
// over now, or stop recording. checkActivePath compares each measurement with the stored
// _activePathInfo, so the first good one for a path only serves as a baseline. A rollover is a
// pair of calls: markRolloverInProgress opens it if getRolloverInhibit gives 0, and
// markRolloverComplete closes it, making the rollover path the active one on success. The members
// have no lock, so calls belong in the thread that runs the timer.
constexpr int pollIntervalMs = 500;

} // namespace

MediaManager::MediaManager(QObject* parent)
    : QObject(parent)
    , _statFs(&MediaManager::systemStatFs)
{
    _timerId = startTimer(pollIntervalMs);
}

MediaManager::~MediaManager() = default;

void MediaManager::setStatFs(StatFs statFs)
{
    _statFs = std::move(statFs);
}

bool MediaManager::systemStatFs(const QByteArray& path, FsStats& stats)
{
    struct statfs64 fs;
    if (statfs64(path.constData(), &fs) != 0)
        return false;
    stats.blocks = fs.f_blocks;
    stats.freeBlocks = fs.f_bfree;
    stats.readOnly = (fs.f_flags & ST_RDONLY) != 0;
    static_assert(sizeof(fs.f_fsid) == sizeof(stats.fsid));
    std::memcpy(stats.fsid.data(), &fs.f_fsid, sizeof(fs.f_fsid));
    return true;
}

bool MediaManager::getPathInfo(const QString& path, PathInfo& info) const
{
    if (path.isEmpty())
        return false;
    FsStats root;
    FsStats target;
    // The root directory is queried on each call as the reference for the mounted flag. On false,
    // info has not been written to, so the caller's copy keeps its old values.
    if (!_statFs(QByteArrayLiteral("/"), root) || !_statFs(path.toLocal8Bit(), target))
        return false;
    // A file system without blocks (proc, sys) has no free space to speak of.
    if (target.blocks == 0)
        return false;
    info.path = path;
    info.fsid = target.fsid;
    info.mounted = root.fsid != target.fsid;
    // The limits are tested on the rounded value: 10.4 % free becomes 10 and counts as full, 10.5
    // % becomes 11 and does not.
    info.percentFree = std::round(double(target.freeBlocks) / double(target.blocks) * 100.0);
    info.full = info.percentFree <= 10.0;
    info.nearlyFull = info.percentFree <= 15.0;
    info.critical = info.percentFree <= 8.0;
    info.readOnly = target.readOnly;
    return true;
}

bool MediaManager::getActivePathInfo(PathInfo& info) const
{
    return getPathInfo(_activePath, info);
}

bool MediaManager::getRolloverPathInfo(PathInfo& info) const
{
    return getPathInfo(_rolloverPath, info);
}

// Measures first, so an unmeasurable rollover path gives 3 even when rollover is disabled. An
// empty path gives 3 here too; 4 comes only from the overload that is handed a measurement.
int MediaManager::getRolloverInhibit() const
{
    PathInfo info;
    if (!getPathInfo(_rolloverPath, info))
        return 3;
    return getRolloverInhibit(info);
}

int MediaManager::getRolloverInhibit(const PathInfo& rolloverInfo) const
{
    if (!_rolloverEnabled)
        return 1;
    if (_rolloverInProgress)
        return 2;
    if (_rolloverPath.isEmpty())
        return 4;
    if (!rolloverInfo.mounted)
        return 5;
    // More than 15 % must be free here, while a rollover is asked for at 10 %, so the new medium
    // does not start at the limit that would end its turn at once.
    if (rolloverInfo.nearlyFull)
        return 6;
    return 0;
}

void MediaManager::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == _timerId)
        checkActivePath();
}

void MediaManager::checkActivePath()
{
    PathInfo info;
    const bool measured = getPathInfo(_activePath, info);
    // A path measured before that cannot be measured now, or that now lies on another file system, has
    // lost its medium (the directory was removed, the drive unmounted): a recording on it must end.
    const bool seenBefore = !_activePath.isEmpty() && _activePathInfo.path == _activePath;
    if (seenBefore && (!measured || info.fsid != _activePathInfo.fsid)) {
        if (!_activeMediumLost)
            daxLogOutput(
                DaxLogError, "mediamanager", __LINE__, "Media at %s is gone\n", qPrintable(_activePath));
        _activeMediumLost = !measured;
        // A file system found under the path is the one watched from now on.
        if (measured)
            _activePathInfo = info;
        emit mediumLost();
        return;
    }
    if (!measured)
        return;
    _activeMediumLost = false;
    // This path has not been measured since it was set, so there is nothing to compare with: store
    // the result and judge the free space from the next poll on.
    if (_activePathInfo.path != _activePath) {
        _activePathInfo = info;
        return;
    }
    // At 9 % free a rollover is asked for if nothing inhibits it, otherwise no signal goes out; at
    // 8 % a stop is asked for, even in the middle of a rollover. Without rollover the stop comes
    // at 10 % already.
    if (_rolloverEnabled) {
        if (info.critical)
            emit stopRecordNow();
        else if (!_rolloverInProgress && info.full && getRolloverInhibit() == 0)
            emit shouldRolloverNow();
    } else if (info.full) {
        emit stopRecordNow();
    }
    _activePathInfo = info;
}

bool MediaManager::markRolloverInProgress()
{
    const int code = getRolloverInhibit();
    if (code != 0) {
        daxLogOutput(DaxLogError, "mediamanager", __LINE__,
            "Can't mark rollover in progress, rollover is inhibited (%d)\n", code);
        return false;
    }
    daxLogOutput(DaxLogInfo, "mediamanager", __LINE__, "%s\n",
        qPrintable(QStringLiteral("Rollover from %1 to %2 has started").arg(_activePath, _rolloverPath)));
    _rolloverInProgress = true;
    _rolloverDone = false;
    emit rolloverStarted(_activePath, _rolloverPath);
    return true;
}

void MediaManager::markRolloverComplete(bool success)
{
    if (!_rolloverInProgress) {
        daxLogOutput(DaxLogError, "mediamanager", __LINE__,
            "Can't mark rollover complete, since no rollover is in progress\n");
        return;
    }
    // Cleared before rolloverCompleted goes out: setStorageInUse ignores calls during a rollover,
    // and a slot calling it directly from that signal must be heard.
    _rolloverInProgress = false;
    _rolloverDone = true;
    // Copied because the switch below changes both members, while the signal and the log need the
    // paths as they were.
    const QString from = _activePath;
    const QString to = _rolloverPath;
    if (success) {
        _activePath = _rolloverPath;
        _rolloverPath.clear();
        getPathInfo(_activePath, _activePathInfo);
    }
    emit rolloverCompleted(success, from, to);
    if (success)
        daxLogOutput(DaxLogInfo, "mediamanager", __LINE__, "%s\n",
            qPrintable(QStringLiteral("Rollover from %1 to %2 has completed.").arg(from, to)));
    else
        daxLogOutput(DaxLogError, "mediamanager", __LINE__, "%s\n",
            qPrintable(QStringLiteral("Rollover from %1 to %2 has failed.").arg(from, to)));
}

void MediaManager::setActivePath(const QString& val)
{
    if (val == _activePath)
        return;
    _activePath = val;
    daxLogOutput(DaxLogInfo, "mediamanager", __LINE__, "%s\n",
        ("Active Media Path: " + zel::logText(val.toStdString())).c_str());
    if (!val.isEmpty() && !getPathInfo(val, _activePathInfo))
        daxLogOutput(DaxLogError, "mediamanager", __LINE__, "getPathInfo failed for %s\n",
            zel::logText(val.toStdString()).c_str());
}

void MediaManager::setRolloverPath(const QString& val)
{
    // Must precede the equality test: a successful rollover has already emptied _rolloverPath, so
    // an empty value arriving afterwards would return there without the signal.
    if (val.isEmpty() && _rolloverDone && _rolloverPath.isEmpty())
        emit rolloverCompletedByMediaDaemon();
    if (val == _rolloverPath)
        return;
    _rolloverPath = val;
    daxLogOutput(DaxLogInfo, "mediamanager", __LINE__, "%s\n",
        ("Rollover Media Path: " + zel::logText(val.toStdString())).c_str());
}

void MediaManager::setRolloverEnabled(bool val)
{
    if (val == _rolloverEnabled)
        return;
    daxLogOutput(DaxLogInfo, "mediamanager", __LINE__, "Rollover %s\n", val ? "Enabled" : "Disabled");
    _rolloverEnabled = val;
}

void MediaManager::setStorageInUse(bool val)
{
    if (val == _storageInUse)
        return;
    if (_rolloverInProgress) {
        daxLogOutput(DaxLogInfo, "mediamanager", __LINE__,
            "Rollover in progress, ignoring setStorageInUse(%s)\n", val ? "true" : "false");
        return;
    }
    _storageInUse = val;
    emit storageInUse(val);
}
