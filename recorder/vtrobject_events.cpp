// What the board and the stream report: dropped frames, hardware failures, input changes and cache
// errors; the reference alarms; the state text, statistics and benchmark output.
#include "vtrobject.h"
#include "vtrobject_p.h"

#include "daxalarmcontroller.h"
#include "daxstream.h"
#include "daxstreamcache.h"
#include "daxvideodevice.h"
#include "mainobject.h"
#include "zel/sysroot.h"

#include <QFile>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstring>

// Turns what the board, the stream and the cache report into alarms, signals and stops of the
// transport. A loss during a take ends it through standbyOff(), while a dropped frame in playback
// leads to still() if the settings ask for it. Input changes are kept twice: _inputState holds
// what the device last reported and _reportedInputState what listeners were last told, so the test
// signal can stand in for the real input and be taken away again. The reference alarms are polled,
// not driven by events. The remaining methods render the state for logs and the benchmark file.
void VtrObject::videoDeviceFrameDropped()
{
    // Only in a settled mode: not while a change is pending or has not been published yet.
    if (_state.mode() != _lastState.mode() || !canProcess())
        return;
    if (_state.mode().isInModeRecord()) {
        emit frameDropped();
        emitAlarm(__LINE__, DaxIdAlarmDroppedFrame, DaxAlarm::Error,
            QStringLiteral("Recording stopped due to dropped frame"));
        // Logged before standbyOff(), so the state text shows the queues as they were at the drop.
        VTR_LOG(
            DaxLogError, "Recording stopped due to dropped frame.  STATE %s\n", qPrintable(stateToString()));
        standbyOff();
        return;
    }
    // Drops in still, shuttle or reverse are passed over without a signal or an alarm.
    if (_state.mode().isInModePlay() && _state.speedFlags().isNormalForward()) {
        // Emitted whether or not playback goes on; stopOnFrameDrop decides just the alarm level
        // and the call to still().
        emit frameDropped();
        if (_state.stopOnFrameDrop()) {
            VTR_LOG(DaxLogError, "Playback stopped due to dropped frame\n");
            emitAlarm(__LINE__, DaxIdAlarmDroppedFrame, DaxAlarm::Error,
                QStringLiteral("Playback stopped due to dropped frame"));
            still();
        } else {
            VTR_LOG(DaxLogError, "Playback continued after dropped frame\n");
            emitAlarm(__LINE__, DaxIdAlarmDroppedFrame, DaxAlarm::Warning,
                QStringLiteral("Playback continued after dropped frame"));
        }
    }
}

void VtrObject::videoDeviceReadFromHardwareFailed(const DaxError& err)
{
    // A read that fails while the input is not valid is neither logged nor allowed to stop the
    // take here.
    if (!inputVideoIsValid())
        return;
    if (_state.mode().isInModeRecord()) {
        VTR_LOG(DaxLogError, "Hardware returned error %d, stopping record\n", err.value());
        emit frameDropped();
        emitAlarm(__LINE__, DaxIdAlarmDroppedFrame, DaxAlarm::Error,
            QStringLiteral("Recording stopped due to hardware error"));
        standbyOff();
    } else {
        VTR_LOG(DaxLogError, "Read from hardware failed with %d\n", err.value());
    }
}

void VtrObject::videoDeviceWriteToHardwareFailed(const DaxError& err, const DaxFrame&)
{
    // Just logged: the mode, the cache and the frame are left as they are.
    VTR_LOG(DaxLogError, "Write to hardware failed with %d\n", err.value());
}

void VtrObject::videoDeviceHardwareStarted() { }

void VtrObject::cacheError(int pos, const DaxError& err)
{
    VTR_LOG(DaxLogWarning, "STREAM: Cache Error @ %d: %d\n", pos, err.value());
    // A frame the movie refused is lost, and on a failing medium so is every one after it: the take stops
    // at once (what reached the medium stays recoverable) and the operator is told what the medium reports,
    // a media error where it reports nothing else.
    if (_state.mode() != _lastState.mode() || !canProcess() || !_state.mode().isInModeRecord())
        return;
    // This logs and alarms without changing the mode, so the medium is asked for its reason while
    // the take is still on; standbyOff() then does the stopping.
    stopRecordOnStreamError("write", err);
    standbyOff();
}

DaxId VtrObject::recordStreamFailureReason(const DaxError& err) const
{
    DaxId reason;
    // The receiver fills in reason before emit returns. If nobody sets it, it stays invalid and
    // the error value decides.
    emit requestRecordInhibit(reason);
    if (reason.isValid())
        return reason;
    return err.value() == DaxError::Invalid ? DaxIdRecordInhibitInvalidInput : DaxIdRecordInhibitMediaError;
}

void VtrObject::stopRecordOnStreamError(const char* what, const DaxError& err)
{
    const DaxId reason = recordStreamFailureReason(err);
    // The cause goes to the log alone; the alarm carries the name of the reason. strerror() may
    // reuse its buffer, so its text is copied into the QString at once.
    const QString cause = err.value() == DaxError::Invalid
        ? QStringLiteral("refused by the stream")
        : QString::fromLocal8Bit(std::strerror(err.errnoValue()));
    VTR_LOG(DaxLogError, "Recording stopped due to %s error: %s (%s)\n", what, qPrintable(reason.name()),
        qPrintable(cause));
    emitAlarm(__LINE__, DaxIdAlarmRecordInhibited, DaxAlarm::Error,
        QString::fromLatin1(getRecordInhibitedName(reason)));
}

void VtrObject::videoDeviceInputChanged(int inputNumber, const DaxVideoState& state)
{
    if (inputNumber != 0 || state == _inputState)
        return;
    // One invalid state following another is no news, even if their details differ; _inputState
    // then keeps the older one.
    if (!state.isValid() && !_inputState.isValid())
        return;
    // Stored before the test signal check, so that updateVTSGPseudoInput(false) can later announce
    // the input as it really is.
    _inputState = state;
    // With the test signal on, the panel shows the test signal's format instead.
    if (_state.videoSignalGenMode().isValid())
        return;
    _reportedInputState = state;
    const VtrMode mode = _state.mode();
    // A take keeps its set-up when the input changes, and an input that became invalid gives no
    // format to set up for.
    if ((mode.isInModeStandbyOff() || mode.isInModePlay()) && state.isValid()) {
        _forceSetup = true;
        scheduleVideoDeviceReset(500, false);
    }
    VTR_LOG(DaxLogInfo, "Input %d Changed to %s while in %s\n", inputNumber, qPrintable(state.toString()),
        mode.name());
    emit inputFormatChanged(inputNumber, state);
}

void VtrObject::updateVTSGPseudoInput(bool on)
{
    // Starts from the real input, so switching the test signal off announces that again; switching
    // it on replaces the whole state with a present, valid input in the generator's format.
    DaxVideoState vs = _inputState;
    if (on) {
        vs = DaxVideoState();
        vs.setInputImageDesc(_state.videoSignalGenFormat());
        vs.setCaptureImageDesc(_state.videoSignalGenFormat());
        vs.setPresent(true);
        vs.setValid(true);
    }
    if (vs == _reportedInputState)
        return;
    _reportedInputState = vs;
    emit inputFormatChanged(0, _reportedInputState);
}

void VtrObject::checkForAlarms()
{
    checkRefInputAlarm();
}

void VtrObject::checkRefInputAlarm()
{
    // A reference the device has not reported on yet is unknown, not missing: until its first report, or,
    // since the detector reports only changes, until a check at least a second after the board's first
    // set-up (the detector has looked by then; with no reference at all it has nothing to report).
    if (!_vdev)
        return;
    // At -1 the test returns without counting. From 0, the first check counts to 1 and returns,
    // and the second reaches 2 and goes on to judge the reference.
    if (!_refReported && (_refChecksSinceSetup < 0 || ++_refChecksSinceSetup < 2))
        return;
    const DaxVideoRefState ref = _vdev->refInputState(0);
    // The line is a parameter because __LINE__ inside the lambda would be the same for every
    // alarm. Each outcome below sets both alarms and clears before it raises, so mismatch and
    // missing do not stand together.
    auto alarm = [](int line, DaxIdValue id, DaxAlarm::AlarmLevel level) {
        return DaxAlarm(id, level, QString(), QStringLiteral("vtrobject"), line);
    };
    if (ref.locked()) {
        _alarmctl->setAlarm(alarm(__LINE__, DaxIdAlarmGenlockMismatch, DaxAlarm::Clear));
        _alarmctl->setAlarm(alarm(__LINE__, DaxIdAlarmGenlockMissing, DaxAlarm::Clear));
    } else if (ref.present()) {
        _alarmctl->setAlarm(alarm(__LINE__, DaxIdAlarmGenlockMissing, DaxAlarm::Clear));
        _alarmctl->setAlarm(alarm(__LINE__, DaxIdAlarmGenlockMismatch, DaxAlarm::Error));
    } else {
        _alarmctl->setAlarm(alarm(__LINE__, DaxIdAlarmGenlockMismatch, DaxAlarm::Clear));
        _alarmctl->setAlarm(alarm(__LINE__, DaxIdAlarmGenlockMissing, DaxAlarm::Error));
    }
}

QString VtrObject::stateToString() const
{
    QStringList busy;
    if (_vdev->isInSetup())
        busy << QStringLiteral("vdev setup");
    if (_vdev->isFlushing())
        busy << QStringLiteral("vdev flush");
    if (_stm->isOpening())
        busy << QStringLiteral("stm open");
    if (_stm->isClosing())
        busy << QStringLiteral("stm close");
    // Listed for playback alone, the mode that a scheduled reset holds up.
    if (_videoDeviceResetTimer->isActive() && _state.mode().isInModePlay())
        busy << QStringLiteral("vdev reset");
    // The last two texts go in through one arg() call, so a percent sign in the device's text is
    // not taken for a place marker.
    return QStringLiteral("VR %1 VW %2 SC %3 SU %4 [%5] %6")
        .arg(_vdev->framesReadable())
        .arg(_vdev->framesWritable())
        .arg(_cache->framesInCache())
        .arg(_storageInUseCount)
        .arg(_vdev->stateAsString(), busy.join(QStringLiteral(", ")));
}

void VtrObject::logStats()
{
    VTR_LOG(DaxLogInfo, "STM: %d, CACHE: %d, RDEV: %d, WDEV: %d\n", _stm->pending(), _cache->framesInCache(),
        _vdev->framesReadable(), _vdev->framesWritable());
}

void VtrObject::logDebugStats()
{
    // PMode and CMode differ while a mode change has not been published yet.
    VTR_LOG(DaxLogInfo, "PMode %s CMode %s Setup %s Flush %s\n", _lastState.mode().name(),
        _state.mode().name(), _vdev->isInSetup() ? "Y" : "N", _vdev->isFlushing() ? "Y" : "N");
}

void VtrObject::enableStreamBenchmark()
{
    // Connected before the benchmark is enabled, so the first sample is not missed.
    VTR_CONNECT(_stm, SIGNAL(benchmark(int, const DaxTimeStamp&)), this,
        SLOT(streamBenchmark(int, const DaxTimeStamp&)));
    _stm->setBenchmarkEnable(true);
}

void VtrObject::streamBenchmark(int id, const DaxTimeStamp& ts)
{
    // Opened on the first sample, replacing an earlier run's file. After a failed open the object
    // stays, so later samples return at the check below without another try.
    if (!_benchFile) {
        _benchFile = new QFile(QString::fromStdString(zel::sysPath("/mox_bench.txt")), this);
        if (!_benchFile->open(QIODevice::WriteOnly))
            VTR_LOG(DaxLogError, "Failed to open benchmark file: %s\n", qPrintable(_benchFile->fileName()));
        else
            VTR_LOG(DaxLogInfo, "Benchmark file opened: %s\n", qPrintable(_benchFile->fileName()));
    }
    if (!_benchFile->isWritable())
        return;
    char line[256];
    const int n = std::snprintf(line, sizeof line, "%d %lf\n", id, ts.toDouble());
    // snprintf() returns the length the whole line would need, so the count is capped at the 255
    // characters the buffer can hold.
    _benchFile->write(line, qMin(n, int(sizeof line) - 1));
    _benchFile->flush();
}

void VtrObject::debugFrameMetadata(const DaxMetadata& meta)
{
    _debugMetadata = meta;
}
