// Media rollover and storage events: switching a running recording to the other medium and stopping it
// when the medium is full or gone.
#include "mainobject.h"
#include "mainobject_p.h"

#include "configinterface.h"
#include "configupdater.h"
#include "mediamanager.h"
#include "vtrobject.h"

#include "daxlog.h"

#include "mirex/fileutils.h"

#include "paramstore/paramids.h"

#include <QFileInfo>

#include <utility>

void MainObject::startRollover()
{
    if (!_vtr->state().mode().isInModeRecord())
        return;
    _rolloverClip1Closed = false;
    _rolloverClip2Opened = false;
    if (!_mediaManager->markRolloverInProgress()) {
        daxLogOutput(
            DaxLogError, "mainobject", __LINE__, "Failed to mark rollover in progress.  Aborting rollover\n");
        _vtr->standbyOff();
        return;
    }
    if (_vtr->reopenRecordStream() < 1) {
        daxLogOutput(DaxLogError, "mainobject", __LINE__, "Aborting rollover, reopen record stream failed\n");
        _mediaManager->markRolloverComplete(false);
        _vtr->standbyOff();
    }
}

void MainObject::vtrStreamIsClosed()
{
    if (!_clips->pendingRecordedClip.isEmpty() && !_mediaManager->isRolloverInProgress()) {
        _initialFrame = addLastRecordedClip(_clips->pendingRecordedClip);
        _clips->pendingRecordedClip.clear();
    }
    if (!_mediaManager->isRolloverInProgress())
        return;
    if (_rolloverClip1Closed) {
        daxLogOutput(
            DaxLogError, "mainobject", __LINE__, "In rollover, got close after clip 1 is already closed!\n");
        return;
    }
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Rollover clip 1 is closed\n");
    _rolloverClip1Closed = true;
    checkForRolloverComplete();
}

void MainObject::vtrStreamIsOpen(const DaxError& err, const DaxStreamInfo&)
{
    // The movie writer never opens a file that exists: a clip that appeared under the chosen name
    // since it was chosen is left alone and the user told.
    const QString recordPath = std::exchange(_clips->recordPath, QString());
    // Whatever ends this recording (stop, full or lost medium, loss of video, a dropped frame), its clip
    // joins the list when the movie has closed.
    if (!err.isError() && !recordPath.isEmpty())
        _clips->pendingRecordedClip = QFileInfo(recordPath).fileName();
    if (err.isError() && !recordPath.isEmpty()
        && zel::utils::file::File::entry_exists(recordPath.toLocal8Bit().toStdString())) {
        const QString clip = QFileInfo(recordPath).fileName();
        daxLogOutput(DaxLogError, "mainobject", __LINE__, "Record stream open failed: '%s' already exists\n",
            qPrintable(clip));
        emitAlarm(DaxIdAlarmClipExists, DaxAlarm::Error, QStringLiteral("Clip %1 already exists").arg(clip),
            __LINE__);
    }
    if (!_mediaManager->isRolloverInProgress())
        return;
    if (_rolloverClip2Opened) {
        daxLogOutput(
            DaxLogError, "mainobject", __LINE__, "In rollover, got open after clip 2 is already opened!\n");
        return;
    }
    _rolloverClip2Opened = true;
    if (err.isError()) {
        // The recording did not continue on the new medium: the rollover failed and the user is told.
        daxLogOutput(DaxLogWarning, "mainobject", __LINE__, "Rollover clip 2 open failed\n");
        emitAlarm(DaxIdAlarmRecordInhibited, DaxAlarm::Error,
            QStringLiteral("Rollover to %1 failed").arg(_mediaManager->rolloverPath()), __LINE__);
        _rolloverClipName.clear();
        _mediaManager->markRolloverComplete(false);
        return;
    }
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Rollover clip 2 opened\n");
    checkForRolloverComplete();
}

void MainObject::checkForRolloverComplete()
{
    if (_mediaManager->isRolloverInProgress() && _rolloverClip1Closed && _rolloverClip2Opened)
        _mediaManager->markRolloverComplete(true);
}

void MainObject::finishRollover(bool success, const QString&, const QString&)
{
    if (!success)
        return;
    _config->set(eParamID_StorageInUse, 3u);
    if (!_vtr->state().mode().isInModeRecord())
        _mediaManager->setStorageInUse(false);
}

void MainObject::rolloverCompletedByMediaDaemon()
{
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Media daemon has completed rollover\n");
    if (!_rolloverClipName.isEmpty()) {
        _configUpdater->setCurrentClip(_rolloverClipName);
        _rolloverClipName.clear();
    }
}

void MainObject::stopRecordNow()
{
    if (!_vtr->state().mode().isInModeRecord())
        return;
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Stopping record.\n");
    // The operator is told why the take ended; the next Stop press clears it.
    emitAlarm(DaxIdAlarmRecordInhibited, DaxAlarm::Error,
        QString::fromLatin1(getRecordInhibitedName(DaxId(DaxIdRecordInhibitMediaFull))), __LINE__);
    _vtr->standbyOff();
}

void MainObject::mediumLost()
{
    // A take ends, and so does playback (paused or shuttling too): the medium it reads from is gone.
    const VtrMode mode = _vtr->state().mode();
    if (mode.isInModeRecord())
        daxLogOutput(DaxLogError, "mainobject", __LINE__, "Media is gone, stopping record.\n");
    else if (mode.isInModePlay())
        daxLogOutput(DaxLogError, "mainobject", __LINE__, "Media is gone, stopping playback.\n");
    else
        return;
    emitAlarm(DaxIdAlarmRecordInhibited, DaxAlarm::Error,
        QString::fromLatin1(getRecordInhibitedName(DaxId(DaxIdRecordInhibitNoMedia))), __LINE__);
    _vtr->standbyOff();
}

void MainObject::forgetTakeOfGoneMedium()
{
    // Its close may come after the medium's clear, or after another medium came in the same place: the
    // take belongs to neither the list nor the page of what is in the slot now.
    const QString take = _clips->pendingRecordedClip.isEmpty() ? QFileInfo(_clips->recordPath).fileName()
                                                               : _clips->pendingRecordedClip;
    _clips->pendingRecordedClip.clear();
    _clips->recordPath.clear();
    if (!take.isEmpty())
        daxLogOutput(DaxLogWarning, "mainobject", __LINE__, "Take %s is not listed: its medium is gone\n",
            logName(take).c_str());
}
