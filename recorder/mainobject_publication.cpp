// Publication of what the transport does: transport state, formats, firmware status, timecode strings,
// the clip of a playing playlist and the controller's own alarms.
#include "mainobject.h"
#include "mainobject_formats.h"
#include "mainobject_p.h"

#include "configinterface.h"
#include "configupdater.h"
#include "vtrobject.h"

#include "daxlog.h"

#include "paramstore/paramids.h"

#include <initializer_list>

namespace {

// eTransportState_t of a Play speed; 0 for a speed that fails every comparison.
unsigned playStateOfSpeed(double s)
{
    if (s >= 16.0)
        return 7;
    if (s >= 8.0)
        return 6;
    if (s >= 4.0)
        return 5;
    if (s > 1.0)
        return 4;
    if (s > 0.0)
        return 3;
    if (s == 0.0)
        return 15;
    if (s <= -16.0)
        return 13;
    if (s <= -8.0)
        return 12;
    if (s <= -4.0)
        return 11;
    if (s < -1.0)
        return 10;
    if (s < 0.0)
        return 9;
    return 0;
}

struct VfrRow
{
    int width;
    int code;
    int format;
};

// The format published for a variable-frame-rate input by picture width and rate code; `fallback`
// (with a warning for a known width) when no row matches.
int vfrFormat(std::initializer_list<VfrRow> rows, int width, int code, int fallback)
{
    bool widthKnown = false;
    for (const VfrRow& row : rows) {
        if (row.width != width)
            continue;
        widthKnown = true;
        if (row.code == code)
            return row.format;
    }
    if (widthKnown)
        daxLogOutput(DaxLogWarning, "mainobject", __LINE__, "Unhandled value %d\n", code);
    return fallback;
}

} // namespace

void MainObject::updateTransporterState(const VtrState& state)
{
    unsigned value = 0;
    const double speed = state.speed();
    const int mode = state.mode().value();
    switch (mode) {
    case VtrMode::Invalid:
    case VtrMode::StandbyOff:
        value = 1;
        break;
    case VtrMode::Record:
        // Record is shown from the take's first picture on, so that the time shown is the time in the
        // movie: a set-up of the board or the encoder's start can hold the pictures back for a second.
        value = _vtr && _vtr->isRecordingPictures() ? 2 : 1;
        break;
    case VtrMode::Shutdown:
        value = 20;
        break;
    case VtrMode::Play:
        value = playStateOfSpeed(speed);
        if (value == 0)
            daxLogOutput(DaxLogWarning, "mainobject", __LINE__, "Unhandled speed: %lf\n", speed);
        break;
    default:
        daxLogOutput(DaxLogWarning, "mainobject", __LINE__, "Unhandled mode: %d\n", mode);
        break;
    }
    if (value != 0 && value != 20)
        _config->set(eParamID_TransportState, value);
}

void MainObject::vtrStateChanged(const VtrState& oldState, const VtrState& newState)
{
    const bool speedChanged = oldState.mode().isInModePlay() && newState.mode().isInModePlay()
        && oldState.speed() != newState.speed();
    if (speedChanged || oldState.mode() != newState.mode())
        updateTransporterState(newState);
}

void MainObject::vtrModeChanged(const VtrMode&, const VtrMode&)
{
    updateTransporterState(_vtr->state());
}

void MainObject::vtrRecordingPicturesStarted()
{
    updateTransporterState(_vtr->state());
}

void MainObject::vtrRaiseVFRAlarm(bool state)
{
    emitAlarm(DaxIdAlarmNonVFRFormat, state ? DaxAlarm::Error : DaxAlarm::Clear, QString(), __LINE__);
}

void MainObject::vbi(const DaxVbiInfo& info)
{
    const DaxMetadataHash metadata = _vtr->currentFrameMetadata();
    const VtrState state = _vtr->state();
    // In Play the generator carries the played pictures' timecode only once the first of them is out.
    if (state.mode().isInModeRecord() || (state.mode().isInModePlay() && _vtr->isPlayingOut()))
        _currentTimecode = info.tcgTimecode();
    _configUpdater->setCurrentTimecode(_currentTimecode);
    _configUpdater->setInputTimecode(_vtr->currentInputTimecode());
    publishTimecodeIn(info.inputTimecode());

    const DaxPlayListIndex index = metadata.valueFor(DaxIdPlayListIndex).value<DaxPlayListIndex>();
    if (index.isValid()) {
        // Only on a change of entry: the transport re-configures for a new clip name.
        const QString name = index.entry().name();
        if (name != _clips->lastPlayedEntry) {
            _clips->lastPlayedEntry = name;
            setCurrentClip(name);
        }
        _configUpdater->setCurrentPlayListIndex(index.entryIndex());
    }
}

// Which timecode the input carries (eParamID_TimecodeIn), for the panel's timecode page: the board reads
// LTC under the LTC source and the picture's RP188 otherwise; no timecode read gives "No Timecode".
// Written on a change only.
void MainObject::publishTimecodeIn(const DaxTimecode& input)
{
    constexpr unsigned kNoTimecode = 0, kRp188 = 1, kLtc = 2;
    const unsigned value = !input.isValid()     ? kNoTimecode
        : _vtr->tcgSource() == DaxId(DaxIdLTC1) ? kLtc
                                                : kRp188;
    if (value == _timecodeIn)
        return;
    _timecodeIn = value;
    _config->setUInt32(eParamID_TimecodeIn, value);
}

void MainObject::vtrInputFormatChanged(int inputNumber, const DaxVideoState& state)
{
    if (inputNumber != 0)
        return;
    if (state.recInhibit().isValid()) {
        _config->set(eParamID_RecordFormat, 2u);
    } else {
        // The transport goes on recording through an input change unless it stops on a loss of video
        // (the pictures of a changed input are lost to the record set-up), and reports the loss itself:
        // whichever of its report and this one comes last must not say the recording stopped while it
        // goes on.
        const VtrState vtrState = _vtr->state();
        if (state.isValid() && vtrState.mode().isInModeRecord() && vtrState.stopOnLossOfVideo())
            emitAlarm(DaxIdAlarmInputFormatChanged, DaxAlarm::Error,
                QStringLiteral("Input format changed during record, recording stopped"), __LINE__);
        int rf = state.isValid() ? imageDescToRecordFormat(state.captureImageDesc()) : 0;
        if (state.vfrfps() != 0) {
            // clang-format off
            rf = vfrFormat({{1280, 1, 31}, {1280, 2, 31}, {1280, 3, 33}, {1280, 4, 32}, {1280, 5, 32},
                            {1920, 1, 34}, {1920, 2, 34}},
                state.captureImageDesc().width(), state.vfrfps(), rf);
            // clang-format on
        }
        _config->set(eParamID_RecordFormat, unsigned(rf));
    }
    const int inputFormat = state.isValid() ? imageDescToInputFormat(state.inputImageDesc()) : 0;
    _config->set(eParamID_InputFormat, unsigned(inputFormat));
}

void MainObject::vtrVideoDeviceSetupChanged(const DaxVideoDeviceSetup& val)
{
    const DaxImageDesc desc = val.imageDesc();
    int mf = imageDescToMediaFormat(desc);
    const int dt = imageDataTypeToDecodeType(desc.dataType());
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Media changed: %s -- %d/%d\n",
        qPrintable(desc.toString()), mf, dt);
    const int vfrfps = _vtr->inputState().vfrfps();
    if (val.isInCapture() && val.forceVFRRecord() && vfrfps != 0) {
        // clang-format off
        mf = vfrFormat({{1280, 1, 30}, {1280, 2, 36}, {1280, 3, 32}, {1280, 4, 31}, {1280, 5, 31},
                        {1920, 1, 33}},
            desc.width(), vfrfps, mf);
        // clang-format on
    }
    _config->setUInt32(eParamID_MediaFormat, unsigned(mf));
    _config->setUInt32(eParamID_MediaDecodeType, unsigned(dt));
}

void MainObject::firmwareLoading(const QString& id, bool done)
{
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "%s '%s' firmware load\n", done ? "Finished" : "Started",
        qPrintable(id));
    _config->set(eParamID_FirmwareLoadStatus, done ? 2u : 1u);
}
