// The transport's synchronous questions: where to record and under which name, what to play from which
// frame, whether the media allows recording, and the alarm when a recording could not start.
#include "mainobject.h"
#include "mainobject_p.h"

#include "configinterface.h"
#include "mediamanager.h"
#include "vtrobject.h"

#include "daxlog.h"

#include "mirex/fileutils.h"
#include "paramstore/paramids.h"

#include <QFileInfo>

// Gives the text shown with the record-inhibited alarm; a reason without its own case gets the
// general wording.
const char* getRecordInhibitedName(const DaxId& reason)
{
    switch (reason.value()) {
    case DaxIdRecordInhibitNoInput:
        return "No Input";
    case DaxIdRecordInhibitInvalidInput:
        return "Invalid Input";
    case DaxIdRecordInhibitUnsupportedInput:
        return "Unsupported Input";
    case DaxIdRecordInhibitMediaFull:
        return "Media Full";
    case DaxIdRecordInhibitNoMedia:
        return "No Media";
    case DaxIdRecordInhibitMediaReadOnly:
        return "Media Read Only";
    case DaxIdRecordInhibitMediaError:
        return "Media Error";
    default:
        return "Record Inhibited";
    }
}

// During a rollover the recording continues on another path under a derived name, so it needs its
// own way of choosing both.
void MainObject::generateRecordStreamDesc(QVariant& streamDesc)
{
    if (_mediaManager->isRolloverInProgress())
        generateRolloverRecordStreamDesc(streamDesc);
    else
        generateNormalRecordStreamDesc(streamDesc);
}

// On entry the descriptor may hold a clip name supplied by the camera; on return it holds the full
// path to record to. It is cleared first, so an early return leaves it invalid and the caller has
// no path.
void MainObject::generateNormalRecordStreamDesc(QVariant& desc)
{
    const QString path = _mediaManager->activePath();
    const QString supplied = desc.isValid() ? desc.toString() : QString();
    desc = QVariant();
    if (!_clipFinder) {
        daxLogOutput(
            DaxLogError, "mainobject", __LINE__, "Generate record stream desc failed: _clipFinder is NULL\n");
        return;
    }
    if (path.isEmpty()) {
        daxLogOutput(DaxLogError, "mainobject", __LINE__,
            "Generate record stream desc failed: Storage path is empty\n");
        return;
    }

    // An empty name from here on means that the naming scheme has to provide one.
    std::string name = supplied.toStdString();
    // A camera-supplied name is a file name from outside: one that is not usable falls back to the
    // naming scheme.
    if (!supplied.isEmpty() && !zel::media::ClipFinder::isSafeFileName(name)) {
        daxLogOutput(DaxLogWarning, "mainobject", __LINE__,
            "Camera clip name '%s' is not a usable file name, using the naming scheme\n", name.c_str());
        name.clear();
    }
    // Raises the alarm and the log entry for both ways a name can be taken, the scheme's and the
    // camera's.
    const auto inUse = [&](const std::string& taken) {
        emitAlarm(DaxIdAlarmClipExists, DaxAlarm::Error,
            QStringLiteral("Clip %1 already exists").arg(QString::fromStdString(taken)), __LINE__);
        daxLogOutput(DaxLogError, "mainobject", __LINE__,
            "Generate record stream desc failed: '%s' is in use\n", taken.c_str());
    };
    if (name.empty()) {
        // Never the name of a file on the medium, listed as a clip or not.
        if (_clipFinder->buildFreeClipName(name, &_clips->allClips, path.toStdString()) == -1) {
            inUse(name);
            return;
        }
        // Advanced only once a free name was found, so a refused recording does not use up a take.
        _clipFinder->incrementTakeIfAppropriate();
    } else if (zel::utils::file::File::entry_exists(
                   QStringLiteral("%1/%2").arg(path, supplied).toLocal8Bit().toStdString())) {
        inUse(name);
        return;
    }
    // A name was found, so an alarm left by an earlier attempt no longer applies.
    emitAlarm(DaxIdAlarmClipExists, DaxAlarm::Clear, QString(), __LINE__);

    const QString clip = QString::fromStdString(name);
    // Selects the clip before its file is complete; it joins the all-clips list only after the
    // stream has closed.
    setCurrentClip(clip);
    // Cuts at the last dot only: A001.take2.mov gives A001.take2, and a name without a dot is
    // passed on whole.
    const int dot = clip.lastIndexOf(QLatin1Char('.'));
    _config->setString(eParamID_GangRecordClipName, dot < 0 ? clip : clip.left(dot));
    desc = QStringLiteral("%1/%2").arg(path, clip);
    _clips->recordPath = desc.toString();
}

// Names the continuation after the current clip, but free on the rollover path. As in the normal
// case, the descriptor stays invalid on failure.
void MainObject::generateRolloverRecordStreamDesc(QVariant& desc)
{
    desc = QVariant();
    const QString path = _mediaManager->rolloverPath();
    if (path.isEmpty()) {
        daxLogOutput(DaxLogError, "mainobject", __LINE__, "Rollover path is empty!\n");
        return;
    }
    const QString current = currentClip();
    std::string currentName = current.toStdString();
    std::string next;
    if (_clipFinder->getFreeRolloverClipName(currentName, next, path.toStdString()) != 0) {
        emitAlarm(DaxIdAlarmClipExists, DaxAlarm::Error,
            QStringLiteral("Clip %1 already exists").arg(current), __LINE__);
        daxLogOutput(DaxLogError, "mainobject", __LINE__, "Failed to build rollover clip name for '%s'\n",
            logName(current).c_str());
        return;
    }
    emitAlarm(DaxIdAlarmClipExists, DaxAlarm::Clear, QString(), __LINE__);
    const QString clip = QString::fromStdString(next);
    // Only the transport gets the new name here. The configuration still holds the clip being
    // left, so currentClip() keeps returning that one, and the new name is kept in
    // _rolloverClipName.
    _vtr->setCurrentClipName(clip);
    _vtr->setReelName(_reelName);
    _rolloverClipName = clip;
    desc = QStringLiteral("%1/%2").arg(path, clip);
    _clips->recordPath = desc.toString();
}

// Media value 0 gives the path of one file, 1 and 2 give a whole playlist as the descriptor. On an
// error the descriptor is left as the caller passed it.
void MainObject::generatePlaybackStreamDesc(QVariant& streamDesc, int& fnum)
{
    const QString path = _mediaManager->activePath();
    const QString clip = currentClip();
    if (path.isEmpty()) {
        daxLogOutput(DaxLogError, "mainobject", __LINE__,
            "Generate playback stream desc failed: Storage path is empty\n");
        return;
    }
    switch (_playMedia) {
    case 0:
        if (clip.isEmpty()) {
            daxLogOutput(DaxLogError, "mainobject", __LINE__,
                "Generate playback stream desc failed: Current clip is empty\n");
            return;
        }
        streamDesc = QStringLiteral("%1/%2").arg(path, clip);
        fnum = 0;
        daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Playback Stream Desc: %s at frame %d\n",
            logName(streamDesc.toString()).c_str(), fnum);
        break;
    case 1:
        // Tested before findInitialFrame(), which uses up the pending start frame: an empty list
        // leaves it for the next attempt.
        if (_clips->allClipsPlayList.isEmpty()) {
            daxLogOutput(DaxLogError, "mainobject", __LINE__,
                "Generate playback stream desc failed: All clips is empty\n");
            return;
        }
        streamDesc = QVariant::fromValue(_clips->allClipsPlayList);
        fnum = findInitialFrame();
        daxLogOutput(
            DaxLogInfo, "mainobject", __LINE__, "Playback Stream Desc: All Clips at frame %d\n", fnum);
        break;
    case 2:
        if (_clips->playList.isEmpty()) {
            daxLogOutput(DaxLogError, "mainobject", __LINE__,
                "Generage playback stream desc failed: Play List is empty\n");
            return;
        }
        streamDesc = QVariant::fromValue(_clips->playList);
        fnum = findInitialFrame();
        daxLogOutput(
            DaxLogInfo, "mainobject", __LINE__, "Playback Stream Desc: Play List at frame %d\n", fnum);
        break;
    default:
        fnum = 0;
        daxLogOutput(DaxLogError, "mainobject", __LINE__,
            "Generate playback stream desc failed: Unhandled value %d\n", _playMedia);
        break;
    }
}

// Hands out the start frame once. With 250 pending, the first call returns 250 and the next
// returns 0; -1 marks that nothing is pending.
int MainObject::findInitialFrame()
{
    const int frame = _initialFrame == -1 ? 0 : _initialFrame;
    _initialFrame = -1;
    return frame;
}

// Examines the path the next recording would go to, which during a rollover is the rollover path.
// The reason is left untouched when nothing stands in the way.
void MainObject::shouldInhibitRecord(DaxId& reason)
{
    MediaManager::PathInfo info;
    const bool ok = _mediaManager->isRolloverInProgress() ? _mediaManager->getRolloverPathInfo(info)
                                                          : _mediaManager->getActivePathInfo(info);
    // Goes from the most basic obstacle to the least, and the first one wins: a medium that is
    // both read-only and full is reported as read-only. The path details are looked at only if the
    // query succeeded.
    if (!ok || !info.mounted)
        reason = DaxId(DaxIdRecordInhibitNoMedia);
    else if (info.readOnly)
        reason = DaxId(DaxIdRecordInhibitMediaReadOnly);
    else if (info.full)
        reason = DaxId(DaxIdRecordInhibitMediaFull);
}

// Turns the reason into the alarm text; the reason itself is not changed.
void MainObject::recordFailedToStart(DaxId& reason)
{
    emitAlarm(DaxIdAlarmRecordInhibited, DaxAlarm::Error, QString::fromLatin1(getRecordInhibitedName(reason)),
        __LINE__);
}
