// Configuration parameter dispatch: every change of a parameter the recorder follows becomes an
// operation of the transport, the clip lists, the LUT loader or the media manager.
#include "mainobject.h"
#include "mainobject_formats.h"
#include "mainobject_p.h"

#include "alarmhandler.h"
#include "configinterface.h"
#include "mediamanager.h"
#include "vtrobject.h"

#include "daxlog.h"

#include "paramstore/paramids.h"
#include "zel/logtext.h"

#include <QCoreApplication>

#include <initializer_list>
#include <unordered_map>
#include <utility>

namespace {

using DispatchRow = std::pair<int, DaxIdValue>;

// The id of a value from a small table; the invalid id, with a warning when asked, for any other value.
DaxId mapValue(int value, std::initializer_list<DispatchRow> rows, bool warnUnsupported)
{
    for (const DispatchRow& row : rows) {
        if (row.first == value)
            return DaxId(row.second);
    }
    if (warnUnsupported)
        daxLogOutput(DaxLogWarning, "mainobject", __LINE__, "Unsupported value: %d\n", value);
    return DaxId();
}

// One rung up the shuttle ladder: 2, 4, 8, 16 in the direction of sign, staying at the top; any other
// speed starts at the first rung. Returns 0 when already at the top.
double nextShuttleSpeed(double speed, double sign)
{
    // The speeds are powers of two, which a double holds exactly, so comparing with == is enough
    // here.
    if (speed == 16.0 * sign)
        return 0.0;
    // From 4 forward the result is 8. From 8 forward with sign -1 no rung matches, so the
    // direction turns at -2 and does not first slow down through 4 and 2.
    for (double rung : {8.0, 4.0, 2.0}) {
        if (speed == rung * sign)
            return rung * 2.0 * sign;
    }
    return 2.0 * sign;
}

} // namespace

// Looks the parameter up in a table of handlers and runs the one found. The lambdas capture
// nothing, so they convert to plain function pointers and the table can be static, built on the
// first call. The object, value and transport state arrive as arguments.
void MainObject::configParamChanged(quint32 id, const QVariant& value, const DaxTimeStamp&)
{
    // Without a transport the change is dropped, which is why the handlers use _vtr unchecked.
    if (!_vtr)
        return;
    // Taken once, before the handler runs: its mode and speed describe the transport as it was
    // when the change arrived, even after a handler has stopped or restarted it.
    const VtrState state = _vtr->state();

    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Param Changed: %s\n",
        zel::logText(ConfigInterface::paramToString(id, value).toStdString()).c_str());

    using Handler = void (*)(MainObject * self, const QVariant& value, const VtrState& state);
    // clang-format off
    static const std::unordered_map<quint32, Handler> handlers = {
        {eParamID_RecordScanMode, [](MainObject* m, const QVariant& v, const VtrState&) {
            // Both settings are written on every change, so that going from 1 to 2 also switches
            // the first one off again.
            m->_vtr->setForcePSFEncode(v.toInt() == 1);
            m->_vtr->setVFREnable(v.toInt() == 2); }},
        {eParamID_OutputScanMode, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setForcePSFOutput(v.toInt() == 0); }},
        {eParamID_VideoInConvert, [](MainObject* m, const QVariant& v, const VtrState&) {
            // Other values are expected here and mean no conversion, so they give the invalid id
            // without a warning.
            m->_vtr->setVideoInConvert(mapValue(v.toInt(),
                {{4, DaxIdConvert4KCropQHD}, {6, DaxIdConvert4KScale2K}}, false)); }},
        {eParamID_VideoOutConvert, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setVideoOutConvert(mapValue(v.toInt(),
                {{4, DaxIdConvert4KCropQHD}, {6, DaxIdConvert2KCropHD}}, false)); }},
        {eParamID_VideoOutput, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setVideoOutputType(videoOutputToID(v.toInt())); }},
        {eParamID_HDMIOutput, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setVideoOutputRoute(mapValue(v.toInt(),
                {{0, DaxIdNormal}, {1, DaxIdOutputConvert}}, true)); }},
        {eParamID_SuperOut, [](MainObject* m, const QVariant& v, const VtrState&) {
            // Zero is a regular value for off and is handled apart, so that it does not log the
            // warning for unsupported values.
            if (v.toInt() == 0)
                m->_vtr->setSuperOut(DaxId());
            else
                m->_vtr->setSuperOut(mapValue(v.toInt(), {{1, DaxIdSuperOutSDI}, {5, DaxIdSuperOutHDMI},
                    {6, DaxIdSuperOutSDIAndHDMI}}, true)); }},
        {eParamID_SDIOutputLevelA, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setVideoOutputSDILevelA(v.toBool()); }},
        {eParamID_HDMIOutputMode, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setHdmiOutputMode(hdmiOutToID(v.toUInt())); }},
        {eParamID_VideoInput, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setVideoInputSource(videoInputToID(v.toUInt())); }},
        {eParamID_AudioInput, [](MainObject* m, const QVariant& v, const VtrState&) {
            // Run by both audio handlers, since either parameter can cause the mismatch or end it.
            m->validateAudioChannels();
            m->_vtr->setAudioInputSource(audioInputToID(v.toUInt())); }},
        {eParamID_AudioChannels, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->validateAudioChannels();
            const int value = v.toInt();
            // Value 0 selects 2 channels, 1 selects 8, and anything else sets 0.
            m->_vtr->setAudioChans(value == 0 ? 2 : value == 1 ? 8 : 0); }},
        {eParamID_IgnoreInputANC, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setVideoInputIgnoreANC(v.toBool()); }},
        {eParamID_AudioInputLevel, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setAudioInputLevel(mapValue(v.toInt(), {{0, DaxIdAudioLevel24dBu},
                {1, DaxIdAudioLevel18dBu}, {2, DaxIdAudioLevel15dBu}, {3, DaxIdAudioLevel12dBu}}, true)); }},
        {eParamID_SyncSource, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setSyncSource(syncSourceToID(v.toUInt())); }},
        {eParamID_TimecodeSource, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setTCGSource(mapValue(v.toInt(), {{0, DaxIdTCG}, {1, DaxIdRP188}, {3, DaxIdLTC1},
                {5, DaxIdTimeOfDay}}, true)); }},
        {eParamID_TimecodePreset, [](MainObject* m, const QVariant& v, const VtrState&) {
            // The value fills only the first timecode field; the others start at zero.
            m->_vtr->setTimecodeValue(DaxTimecode(v.toInt(), 0, 0, 0, 0, 0)); }},
        {eParamID_TimecodeDropFrame, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setTimecodeDropFrame(v.toInt() == 1); }},
        {eParamID_RecordOnRunningTimecode, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setRecordOnRunningTimecode(v.toInt() == 0); }},
        {eParamID_IntervalRecordEnable, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setIntervalRecordEnable(v.toBool()); }},
        {eParamID_RecordInterval, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setRecordInterval(v.toInt()); }},
        {eParamID_RecordIntervalTime, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setRecordIntervalTime(v.toInt()); }},
        {eParamID_RolloverEnable, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_mediaManager->setRolloverEnabled(v.toBool()); }},
        {eParamID_CameraData, [](MainObject* m, const QVariant& v, const VtrState&) {
            const int n = v.toInt();
            // Values 1 to 9 become the ids 1000 to 1008; 0 or a value out of range deselects the
            // camera.
            m->_vtr->setCameraInput(n >= 1 && n <= 9 ? DaxId(999 + n) : DaxId()); }},
        {eParamID_LUTEnable, [](MainObject* m, const QVariant&, const VtrState&) { m->loadLuts(); }},
        {eParamID_LUTFile, [](MainObject* m, const QVariant&, const VtrState&) { m->loadLuts(); }},
        {eParamID_EncodeType, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setEncodeFormat(encodeTypeToID(v.toUInt())); }},
        {eParamID_PlayMedia, [](MainObject* m, const QVariant& v, const VtrState& s) {
            // Stored before the stream is reopened, because generatePlaybackStreamDesc() chooses
            // between file and playlist by it.
            m->_playMedia = v.toInt();
            daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Play Media: %d\n", m->_playMedia);
            if (s.mode().isInModePlay())
                m->_vtr->reopenPlaybackStream(); }},
        {eParamID_Loop, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setLooping(v.toBool()); }},
        {eParamID_CurrentPlaylist, [](MainObject* m, const QVariant&, const VtrState&) {
            // The playlist is rebuilt, but a stream already playing is not reopened here.
            m->updatePlayList(); }},
        {eParamID_StopOnFrameDrop, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setStopOnFrameDrop(v.toBool()); }},
        {eParamID_StopOnLossOfVideo, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setStopOnLossOfVideo(!v.toBool()); }},
        {eParamID_VideoSignalGenFormat, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setVideoSignalGenFormat(sigGenFormatToImgDesc(v.toInt())); }},
        {eParamID_VideoSignalGenMode, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setVideoSignalGenMode(mapValue(v.toInt(),
                {{1, DaxIdBlack}, {2, DaxIdColorBars75}, {3, DaxIdColorBars100}}, false)); }},
        {eParamID_AudioSignalGenMode, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->setAudioSignalGenMode(mapValue(v.toInt(),
                {{1, DaxIdSilence}, {2, DaxIdSine1KHz}}, false)); }},
        {eParamID_MediaDirectory, [](MainObject* m, const QVariant& v, const VtrState& s) {
            const QString before = m->_mediaManager->activePath();
            m->_mediaManager->setActivePath(v.toString());
            // Asked again rather than taken from the value, so the comparison below is between two
            // answers of the media manager.
            const QString now = m->_mediaManager->activePath();
            // Another medium (or none): the clips of the one before are no longer offered. The first
            // medium keeps the clip of the last run (it may still be recovered); a recording keeps its
            // clip, and its medium's end stops it.
            const bool changed = !before.isEmpty() && now != before && !s.mode().isInModeRecord();
            // The media daemon clears it when the medium is pulled: nothing of that medium is offered, the
            // take's clip neither (the lists are kept until a medium comes), and a take or playback on it
            // ends as on a lost medium. The clip goes first, so that the page it redraws comes before the
            // stop's alarm, not over it. A slot changed to an empty one (MediaLoading up) leaves playback
            // be, as a change to another medium does.
            if (now.isEmpty() && !before.isEmpty()) {
                m->forgetTakeOfGoneMedium();
                m->setCurrentClip(QStringLiteral("N/A"));
                if (!m->_mediaLoading || s.mode().isInModeRecord())
                    m->mediumLost();
            }
            // The order counts: the scan fills the cache, the two updates read it,
            // takeClipOfNewMedium() looks the clip up in the refreshed list, and setInitialClip()
            // fills the selection if it is empty by then.
            if (!now.isEmpty()) {
                m->scanMedia();
                m->updateAllClips();
                m->updatePlayList();
                if (changed)
                    m->takeClipOfNewMedium();
                m->setInitialClip();
            } }},
        {eParamID_RolloverPath, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_mediaManager->setRolloverPath(v.toString()); }},
        {eParamID_VolumeName, [](MainObject* m, const QVariant& v, const VtrState&) {
            // Pads on the left to three characters: 7 becomes 007. A longer name such as 1234 is
            // not cut.
            m->_vtr->setReelName(QStringLiteral("%1").arg(v.toString(), 3, QLatin1Char('0'))); }},
        {eParamID_MediaLoading, [](MainObject* m, const QVariant& v, const VtrState&) {
            // Read by the media directory handler above, to tell a slot change from a medium that
            // was pulled.
            m->_mediaLoading = v.toUInt() != 0;
            daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Media is loading...\n"); }},
        {eParamID_ReelName, [](MainObject* m, const QVariant& v, const VtrState&) {
            // Only kept here; generateRolloverRecordStreamDesc() passes it to the transport.
            m->_reelName = v.toString(); }},
        {eParamID_TransportCommand, [](MainObject* m, const QVariant& v, const VtrState& s) {
            m->dispatchTransportCommand(v.toInt(), s); }},
        {eParamID_CueTimecode, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->_vtr->cueToTimecode(DaxTimecode(v.toString())); }},
        {eParamID_GotoClipName, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->gotoClipByName(v.toString()); }},
        {eParamID_GotoClipIndex, [](MainObject* m, const QVariant& v, const VtrState&) {
            m->gotoClipByIndex(v.toInt()); }},
        {eParamID_MediaUpdated, [](MainObject* m, const QVariant&, const VtrState& s) {
            daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Media has been updated...\n");
            // A copy, because updateAllClips() replaces the list and the successor of a vanished
            // clip is chosen from the old one.
            const std::list<zel::media::Clip> before = m->_clips->allClips;
            m->scanMedia();
            m->updateAllClips();
            m->updatePlayList();
            // Needs both the old list and the refreshed one. It runs before setInitialClip(),
            // which would otherwise see a current clip, although a missing one, and do nothing.
            m->replaceVanishedCurrentClip(before);
            m->setInitialClip();
            if (s.mode().isInModePlay()) {
                // The position is read before the reopen and cued afterwards, so that playback
                // does not fall back to the stream's start frame.
                const int frame = m->_vtr->currentFrameNumber();
                m->_vtr->reopenPlaybackStream();
                m->_vtr->cue(frame);
            } }},
    };
    // clang-format on

    const auto it = handlers.find(id);
    // An id without a handler changes nothing in the recorder; at most it is logged below.
    if (it != handlers.end()) {
        it->second(this, value, state);
        return;
    }
    if (_printParams)
        daxLogOutput(DaxLogWarning, "mainobject", __LINE__, "Changed: %s\n",
            zel::logText(ConfigInterface::paramToString(id, value).toStdString()).c_str());
}

// Carries out a transport command from the configuration. Decisions rest on the state passed in,
// taken before the command, and the alarm handler hears of play, record, stop, shuttle and step
// commands before the transport does.
void MainObject::dispatchTransportCommand(int value, const VtrState& state)
{
    // A negative value becomes a large unsigned one and ends in the default case.
    const unsigned command = unsigned(value);
    const double speed = state.speed();
    const bool cameraSelected = state.cameraInput().isValid();
    switch (command) {
    case 1: // play
        _alarmHandler->onPlayPressed();
        _vtr->play(1.0);
        break;
    case 3: // record
        _alarmHandler->onRecordPressed();
        // With a camera selected as data input, record and the stop of a recording are not taken
        // from here. Stop still works while playing.
        if (cameraSelected) {
            daxLogOutput(
                DaxLogWarning, "mainobject", __LINE__, "Ignoring record command due to camera data input\n");
            break;
        }
        _vtr->record();
        break;
    case 4: // stop
        _alarmHandler->onStopPressed();
        if (state.mode().isInModeRecord()) {
            if (cameraSelected) {
                daxLogOutput(DaxLogWarning, "mainobject", __LINE__,
                    "Ignoring stop command while in record due to camera data input\n");
                break;
            }
            // The movie can only be read once its stream has closed: the clip is added to the
            // all-clips list then (vtrStreamIsClosed).
            _vtr->standbyOff();
        } else if (state.speedFlags().isStill()) {
            // Stop works in two steps during playback: the first press goes to still, and a second
            // one, arriving in still, leaves playback through standbyOff().
            _vtr->standbyOff();
        } else {
            _vtr->still();
        }
        break;
    case 5: // fast forward
    case 6: { // rewind
        _alarmHandler->onPlayPressed();
        // Starting from normal play, repeated fast forward gives 2, 4, 8 and 16. At 16 the result
        // is 0 and play() is not called, so the speed stays instead of dropping to a stop.
        const double next = nextShuttleSpeed(speed, command == 5 ? 1.0 : -1.0);
        if (next != 0.0)
            _vtr->play(next);
        break;
    }
    case 7: // step forward
    case 8: // step reverse
        _alarmHandler->onPlayPressed();
        _vtr->step(command == 7 ? 1 : -1);
        break;
    case 9: // next clip
        gotoClipByRelativeIndex(1);
        break;
    case 10: // previous clip
        gotoClipByRelativeIndex(-1);
        break;
    case 15:
        daxLogOutput(
            DaxLogInfo, "mainobject", __LINE__, "Got shutdown from config, asking for program exit.\n");
        // While the shutdown waits for the transport the loop has already ended: this is a second request.
        if (_shutdownDone)
            endShutdownNow();
        else
            QCoreApplication::quit();
        break;
    default: // 0, 2, 11 to 14 and anything outside the command range
        break;
    }
}

// Compares the two audio parameters as the configuration holds them and raises or clears the alarm
// on each call, so it goes away once either side is corrected.
void MainObject::validateAudioChannels()
{
    const quint32 input = _config->getUInt32(eParamID_AudioInput);
    const quint32 channels = _config->getUInt32(eParamID_AudioChannels);
    // Only this pair conflicts: input 2 with channel setting 1, which the table above turns into 8
    // channels. Input 2 with setting 0, for 2 channels, clears the alarm.
    const bool mismatch = input == 2 && channels == 1;
    emitAlarm(DaxIdAlarmAudioChanMismatch, mismatch ? DaxAlarm::Error : DaxAlarm::Clear, QString(), __LINE__);
}
