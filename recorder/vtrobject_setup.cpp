// The board's configuration: the setters, the set-ups for each mode, the scheduled reset and the
// loss-of-video picture that fits the running format.
#include "vtrobject.h"
#include "vtrobject_p.h"

#include "lossofvideofile.h"

#include "daxvideodevice.h"
#include "zel/sysroot.h"

#include <QTimer>

namespace {

const char* enabledText(bool val)
{
    return val ? "Enabled" : "Disabled";
}

// Used where no input tells the format. The rate of 24000/1000 is exactly 24 frames a second, not
// 23.976.
DaxImageDesc defaultImageDesc()
{
    DaxImageDesc desc;
    desc.setSize(1920, 1080);
    desc.setAspectRatio(1920, 1080);
    desc.setFrameRate(24000, 1000);
    desc.setScanMode(DaxImageDesc::Progressive);
    desc.setDataType(DaxIdProRes422);
    return desc;
}

// The sound carries the frame rate of its picture, which fixes how much belongs to one frame:
// 48000 samples a second at 24 frames gives 2000 samples each.
DaxAudioDesc pcmAudioDesc(int chans, const DaxVideoRate& frameRate)
{
    DaxAudioDesc desc;
    desc.setDataType(DaxIdPCM_S24LE);
    desc.setChans(chans);
    desc.setSampleRate(DaxRational(48000, 1));
    desc.setFrameRate(frameRate);
    return desc;
}

} // namespace

// Returns true only when the value has changed, so the setters can skip the log line and the board
// reset on a repeated value. T is deduced from the value and from both member pointers, so a
// VtrState setter must take a const reference even for a bool or an int.
template <typename T>
bool VtrObject::storeSetting(
    const T& value, T (VtrState::*getter)() const, void (VtrState::*setter)(const T&))
{
    if ((_state.*getter)() == value)
        return false;
    (_state.*setter)(value);
    return true;
}

// The id setters of one pattern: refuse an invalid id where the setting needs one, store a change,
// log it and schedule a reset.
#define VTR_ID_SETTER(method, getter, setter, text, invalidText)                                             \
    void VtrObject::method(const DaxId& val)                                                                 \
    {                                                                                                        \
        const char* invalid = invalidText;                                                                   \
        if (invalid && !val.isValid()) {                                                                     \
            VTR_LOG(DaxLogError, "%s", invalid);                                                             \
            return;                                                                                          \
        }                                                                                                    \
        if (!storeSetting(val, &VtrState::getter, &VtrState::setter))                                        \
            return;                                                                                          \
        VTR_LOG(DaxLogInfo, text ": %s\n", qPrintable(val.name()));                                          \
        scheduleVideoDeviceReset(500, false);                                                                \
    }

// The reset argument is true for the settings that createVideoDeviceDefaultSetupObject passes to
// the board (PSF, VFR and ignore ANC). It is false for those that no set-up carries, such as the
// interval switch, which processModeRecord reads from _state on each frame.
#define VTR_BOOL_SETTER(method, getter, setter, text, reset)                                                 \
    void VtrObject::method(bool val)                                                                         \
    {                                                                                                        \
        if (!storeSetting(val, &VtrState::getter, &VtrState::setter))                                        \
            return;                                                                                          \
        VTR_LOG(DaxLogInfo, text ": %s\n", enabledText(val));                                                \
        if (reset)                                                                                           \
            scheduleVideoDeviceReset(500, false);                                                            \
    }

// clang-format off
VTR_ID_SETTER(setEncodeFormat,      encodeFormat,      setEncodeFormat,      "Set Encode Format",       "Encode format is invalid\n")
VTR_ID_SETTER(setVideoInputSource,  videoInputSource,  setVideoInputSource,  "Set Video Input Source",  "Video input source is invalid\n")
VTR_ID_SETTER(setAudioInputSource,  audioInputSource,  setAudioInputSource,  "Set Audio Input Source",  "Audio input source is invalid\n")
VTR_ID_SETTER(setAudioInputLevel,   audioInputLevel,   setAudioInputLevel,   "Set Audio Input Level",   "Audio input level is invalid\n")
VTR_ID_SETTER(setSyncSource,        syncSource,        setSyncSource,        "Set Sync Source",         "Sync source is invalid\n")
VTR_ID_SETTER(setAudioSignalGenMode, audioSignalGenMode, setAudioSignalGenMode, "Set ASG Mode",         nullptr)
VTR_ID_SETTER(setCameraInput,       cameraInput,       setCameraInput,       "Set Camera Input",        nullptr)
VTR_ID_SETTER(setVideoInConvert,    videoInConvert,    setVideoInConvert,    "Set Video In Convert",    nullptr)
VTR_ID_SETTER(setVideoOutConvert,   videoOutConvert,   setVideoOutConvert,   "Set Video Out Convert",   nullptr)
VTR_ID_SETTER(setVideoOutputType,   videoOutputType,   setVideoOutputType,   "Set Video Output Type",   nullptr)
VTR_ID_SETTER(setVideoOutputRoute,  videoOutputRoute,  setVideoOutputRoute,  "Set Video Output Route",  nullptr)
VTR_ID_SETTER(setSuperOut,          superOut,          setSuperOut,          "Set Super Out",           nullptr)
VTR_ID_SETTER(setHdmiOutputMode,    hdmiOutputMode,    setHdmiOutputMode,    "Set HDMI Output Mode",    nullptr)

VTR_BOOL_SETTER(setForcePSFOutput,       forcePSFOutput,       setForcePSFOutput,       "Set Force PSF Output",       true)
VTR_BOOL_SETTER(setForcePSFEncode,       forcePSFEncode,       setForcePSFEncode,       "Set Force PSF Encode",       true)
VTR_BOOL_SETTER(setIntervalRecordEnable, intervalRecordEnable, setIntervalRecordEnable, "Set Interval Record",        false)
VTR_BOOL_SETTER(setVFREnable,            vfrEnable,            setVFREnabled,           "Set VFR",                    true)
VTR_BOOL_SETTER(setStopOnFrameDrop,      stopOnFrameDrop,      setStopOnFrameDrop,      "Set Stop On Frame Drop",     false)
VTR_BOOL_SETTER(setStopOnLossOfVideo,    stopOnLossOfVideo,    setStopOnLossOfVideo,    "Set Stop On Loss Of Video",  false)
VTR_BOOL_SETTER(setVideoInputIgnoreANC,  videoInputIgnoreANC,  setVideoInputIgnoreANC,  "Set Video Input Ignore ANC", true)
// clang-format on

#undef VTR_ID_SETTER
#undef VTR_BOOL_SETTER

void VtrObject::setAudioChans(int val)
{
    if (val == _state.audioChans())
        return;
    // A refused count leaves both the stored value and the board as they were. The accepted one is
    // used by the record set-up; the default set-up has a fixed 2 channels.
    if (val != 2 && val != 8) {
        VTR_LOG(DaxLogWarning, "Failed to set audio channels to %d.  Unsupported number of channels\n", val);
        return;
    }
    _state.setAudioChans(val);
    VTR_LOG(DaxLogInfo, "Set Audio Channels: %d\n", val);
    scheduleVideoDeviceReset(500, false);
}

void VtrObject::setVideoSignalGenFormat(const DaxImageDesc& desc)
{
    if (!storeSetting(desc, &VtrState::videoSignalGenFormat, &VtrState::setVideoSignalGenFormat))
        return;
    VTR_LOG(DaxLogInfo, "Set VSG Format: %s\n", qPrintable(desc.toString()));
    scheduleVideoDeviceReset(500, false);
    // With the generator off the new format is only stored; setVideoSignalGenMode updates the
    // pseudo input when the generator is turned on.
    if (_state.videoSignalGenMode().isValid())
        updateVTSGPseudoInput(true);
}

// An invalid id is accepted here, as it is what turns the generator off; the pseudo input is told
// of both directions.
void VtrObject::setVideoSignalGenMode(const DaxId& val)
{
    if (!storeSetting(val, &VtrState::videoSignalGenMode, &VtrState::setVideoSignalGenMode))
        return;
    VTR_LOG(DaxLogInfo, "Set VSG Mode: %s\n", qPrintable(val.name()));
    scheduleVideoDeviceReset(500, false);
    updateVTSGPseudoInput(val.isValid());
}

// Needs no board reset, but a running take keeps its pace: beginModeRecord works out
// _intervalFrames once, so a new value counts from the next take.
void VtrObject::setRecordInterval(int val)
{
    if (!storeSetting(val, &VtrState::recordInterval, &VtrState::setRecordInterval))
        return;
    VTR_LOG(DaxLogInfo, "Set Record Interval: %d\n", val);
}

// The value picks the unit in beginModeRecord: 0 for seconds, 1 for minutes, 2 for hours. Like the
// interval itself it is read when a take begins.
void VtrObject::setRecordIntervalTime(int val)
{
    if (!storeSetting(val, &VtrState::recordIntervalTime, &VtrState::setRecordIntervalTime))
        return;
    VTR_LOG(DaxLogInfo, "Set Record Interval Time: %d\n", val);
}

void VtrObject::setVideoOutputSDILevelA(bool val)
{
    if (!storeSetting(val, &VtrState::videoOutputSDILevelA, &VtrState::setVideoOutputSDILevelA))
        return;
    VTR_LOG(DaxLogInfo, "Set Video Output SDI Level: %s\n", val ? "Level A" : "Level B");
    scheduleVideoDeviceReset(500, false);
}

// Both tables are compared and stored together, so changing the pair costs one reset.
void VtrObject::setLuts(const DaxImageLut& inputLut, const DaxImageLut& outputLut)
{
    if (inputLut == _state.inputLut() && outputLut == _state.outputLut())
        return;
    _state.setInputLut(inputLut);
    _state.setOutputLut(outputLut);
    scheduleVideoDeviceReset(500, false);
}

// The name is used in two places: the device hears of it at once, while streamOpenForWrite puts it
// in the info of the next movie it opens. A stream that is already open is not touched here.
void VtrObject::setReelName(const QString& reelName)
{
    if (reelName == _reelName)
        return;
    _reelName = reelName;
    VTR_LOG(DaxLogInfo, "Reel Name: %s\n", qPrintable(reelName));
    if (_vdev)
        _vdev->setProperty(DaxIdCurrentReelName, QVariant(reelName));
}

void VtrObject::setCurrentClipName(const QString& value)
{
    // Playlist playback names the clip on every frame; the device hears of changes only.
    if (!_vdev || (_deviceClipNameSet && value == _deviceClipName))
        return;
    // The value is remembered only once there is a device to send it to, so a name that comes
    // without one is not taken as sent. The separate flag lets the first name through even if it
    // equals what _deviceClipName held at the start.
    _deviceClipName = value;
    _deviceClipNameSet = true;
    _vdev->setProperty(DaxIdCurrentClipName, QVariant(value));
}

// The base for the record, playback and shutdown set-ups, each of which overrides some fields, and
// also the fallback when a set-up fails. A new board setting added here therefore reaches them
// all.
DaxVideoDeviceSetup VtrObject::createVideoDeviceDefaultSetupObject() const
{
    const DaxImageDesc picture = defaultImageDesc();
    DaxVideoDeviceSetup setup;
    setup.setImageCount(1);
    setup.setImageDesc(picture);
    setup.setAudioDesc(pcmAudioDesc(2, picture.frameRate()));
    setup.setMode(DaxVideoDeviceSetup::Playback);
    setup.setVideoInputSource(_state.videoInputSource());
    setup.setInputRefSource(_state.syncSource());
    setup.setAudioInputSource(_state.audioInputSource());
    setup.setAudioInputLevel(_state.audioInputLevel());
    setup.setInputLut(_state.inputLut());
    setup.setOutputLut(_state.outputLut());
    setup.setVideoInConvert(_state.videoInConvert());
    setup.setVideoOutConvert(_state.videoOutConvert());
    setup.setSuperOut(_state.superOut());
    setup.setVideoOutputType(_state.videoOutputType());
    setup.setVideoOutRoute(_state.videoOutputRoute());
    setup.setForcePSFOutput(_state.forcePSFOutput());
    setup.setForcePSFEncode(_state.forcePSFEncode());
    setup.setForceVFRRecord(_state.vfrEnable());
    setup.setVideoSignalGenMode(_state.videoSignalGenMode());
    setup.setVideoSignalGenColorSpace(_state.videoSignalGenFormat().dataType());
    setup.setCameraInput(_state.cameraInput());
    setup.setVideoOutputSDILevelA(_state.videoOutputSDILevelA());
    setup.setVideoInputIgnoreANC(_state.videoInputIgnoreANC());
    setup.setHdmiOutputMode(_state.hdmiOutputMode());
    setup.setTimecodeInputSource(_tcgSource);
    // The output is blacked only when there is neither a valid input nor a signal generator.
    setup.setBlackingEnabled(!inputVideoIsValid());
    setup.setMaxBuffers(40);
    return setup;
}

// Used for StandbyOff as well as Record, so the board is already capturing before a take begins.
// The buffer count grows with the rate: at 24 frames a second it is 6 * 24 = 144, in place of the
// default 40.
DaxVideoDeviceSetup VtrObject::createVideoDeviceRecordSetupObject() const
{
    DaxVideoDeviceSetup setup = createVideoDeviceDefaultSetupObject();
    const bool vsg = _state.videoSignalGenMode().isValid();
    const bool asg = _state.audioSignalGenMode().isValid();
    // inputVideoIsValid() is also true when only the generator is running; the captured format may
    // then mean nothing, but the next line replaces it with the generator's.
    const DaxImageDesc base = inputVideoIsValid() ? _inputState.captureImageDesc() : defaultImageDesc();
    DaxImageDesc picture = vsg ? _state.videoSignalGenFormat() : base;
    // The data type is set to the encode format whatever the source, so the source decides the
    // other fields of the picture but not the codec.
    picture.setDataType(_state.encodeFormat());

    setup.setImageCount(1);
    setup.setMode(DaxVideoDeviceSetup::Capture);
    // Picture and sound choose the generator separately, so generated sound can go with a live
    // picture and the other way round.
    setup.setVideoInputSource(vsg ? DaxId(DaxIdSignalGen1) : _state.videoInputSource());
    setup.setAudioInputSource(asg ? DaxId(DaxIdSignalGen1) : _state.audioInputSource());
    setup.setAudioSignalGenMode(_state.audioSignalGenMode());
    setup.setImageDesc(picture);
    setup.setAudioDesc(pcmAudioDesc(_state.audioChans(), picture.frameRate()));
    setup.setBlackingEnabled(!inputVideoIsValid());
    // Six seconds of frames.
    setup.setMaxBuffers(6 * picture.frameRate().timecodeRate());
    return setup;
}

// The format comes from the frame to be played, not from the input or the encode settings.
DaxVideoDeviceSetup VtrObject::createVideoDevicePlaybackSetupObject(const DaxFrame& frame) const
{
    DaxVideoDeviceSetup setup = createVideoDeviceDefaultSetupObject();
    setup.setImageCount(1);
    setup.setMode(DaxVideoDeviceSetup::Playback);
    if (!frame.vids().isEmpty())
        setup.setImageDesc(frame.vids().first().desc());
    // A frame without sound gets an empty audio description; leaving the field alone would keep
    // the default's two PCM channels. A frame without a picture, by contrast, keeps the default
    // picture.
    setup.setAudioDesc(frame.auds().isEmpty() ? DaxAudioDesc() : frame.auds().first().desc());
    // The default blacks the output when no input is present, which must not happen to a movie
    // being played.
    setup.setBlackingEnabled(false);
    return setup;
}

void VtrObject::scheduleVideoDeviceReset(int ms, bool force)
{
    // A setting changed in Record or Play reaches the board with the next set-up.
    if (!force && !_state.mode().isInModeStandbyOff())
        return;
    // Starting a timer that is already running begins its wait anew, so several settings changed
    // within 500 ms of each other end in one reset.
    _videoDeviceResetTimer->start(ms);
}

// The set-up is chosen by the mode at the time this runs, not by the mode in which the reset was
// scheduled.
void VtrObject::videoDeviceReset()
{
    if (_vdev->isInSetup() || _vdev->isFlushing()) {
        VTR_LOG(DaxLogInfo, "VIDEO DEVICE: Device is busy.  Defer reset in mode %s - %s\n",
            _state.mode().name(), qPrintable(stateToString()));
        // Tries again in 10 ms until the device is free. It has to be forced: in Play or Record an
        // ordinary request would be dropped and the reset lost.
        scheduleVideoDeviceReset(10, true);
        return;
    }
    VTR_LOG(DaxLogInfo, "VIDEO DEVICE: Reset in mode %s\n", _state.mode().name());
    switch (_state.mode().value()) {
    case VtrMode::Play:
        setupVideoDeviceForPlayback();
        break;
    // StandbyOff takes the record set-up too; in modes not listed here the board is left as it is.
    case VtrMode::StandbyOff:
    case VtrMode::Record:
        setupVideoDeviceForRecord();
        break;
    default:
        break;
    }
}

void VtrObject::setupVideoDeviceForRecord()
{
    VTR_LOG(DaxLogInfo, "VIDEO DEVICE: Setup for record\n");
    if (!setupVideoDevice(createVideoDeviceRecordSetupObject()))
        VTR_LOG(DaxLogError, "Video device failed to setup.\n");
}

// Applies the stored _playbackSetup instead of building one, so a reset in Play puts the same
// format back on the board.
void VtrObject::setupVideoDeviceForPlayback()
{
    VTR_LOG(DaxLogInfo, "VIDEO DEVICE: Setup for playback\n");
    setupVideoDevice(_playbackSetup);
}

// Leaves the board showing black made by its own generator, with no sound and no super, so the
// picture depends on no input.
void VtrObject::setupVideoDeviceForShutdown()
{
    VTR_LOG(DaxLogInfo, "VIDEO DEVICE: Setup for shutdown\n");
    DaxVideoDeviceSetup setup = createVideoDeviceDefaultSetupObject();
    DaxImageDesc picture = defaultImageDesc();
    picture.setDataType(DaxIdYCbCr10);
    // Capture mode makes the generator, chosen as the video input below, the source of the
    // picture.
    setup.setMode(DaxVideoDeviceSetup::Capture);
    setup.setImageDesc(picture);
    setup.setAudioDesc(DaxAudioDesc());
    setup.setVideoSignalGenMode(DaxIdBlack);
    setup.setVideoInputSource(DaxIdSignalGen1);
    setup.setSuperOut(DaxId());
    setupVideoDevice(setup);
}

// True means that the board has this set-up already or has accepted it; a set-up that was started
// reports its end through videoDeviceSetupIsDone. False means that a set-up is still running or
// that the device refused this one at once.
bool VtrObject::setupVideoDevice(const DaxVideoDeviceSetup& setup)
{
    if (_vdev->isInSetup()) {
        VTR_LOG(DaxLogWarning, "VIDEO DEVICE: Device is already in setup\n");
        return false;
    }
    // An equal set-up is skipped, so the board is not restarted for nothing. _forceSetup overrides
    // the comparison for one set-up and is cleared as soon as it has been used.
    if (!_forceSetup && setup == _vdev->currentSetup()) {
        VTR_LOG(DaxLogInfo, "VIDEO DEVICE: Setup is current, no need to change it\n");
        return true;
    }
    _forceSetup = false;
    // Stored before the device is called, so the image count and the timecode rate taken from
    // _setup belong to the new set-up even while the board is still working on it.
    _setup = setup;
    VTR_LOG(DaxLogInfo, "VIDEO DEVICE: Setup Started\n");
    const DaxError err = _vdev->setup(setup);
    if (err.isError()) {
        VTR_LOG(DaxLogError, "VIDEO DEVICE: Initial Setup Error %d\n", err.value());
        standbyOff();
        return false;
    }
    emit videoDeviceSetupChanged(setup);
    // Has to come after setup(), because the loss-of-video picture is chosen by the device's
    // current set-up.
    updateLossOfVideoFrame();
    return true;
}

// Takes the result of a set-up. A failure leads to one attempt with the default set-up, and
// _setupFallback remembers that this attempt is under way.
void VtrObject::videoDeviceSetupIsDone(const DaxError& err)
{
    if (err.isOk()) {
        _setupFallback = false;
        // The rate may have changed with the set-up, so the timecode is sent again now that the
        // board is ready.
        jamTCG();
        VTR_LOG(DaxLogInfo, "VIDEO DEVICE: Setup is Done\n");
        return;
    }
    VTR_LOG(DaxLogError, "VIDEO DEVICE: Setup Error %d\n", err.value());
    const DaxVideoDeviceSetup fallback = createVideoDeviceDefaultSetupObject();
    // Fall back to the default once; when that fails too the board is left alone.
    if (_setupFallback || fallback == _vdev->currentSetup()) {
        // Cleared here as well as on success, so a later failure gets its own attempt with the
        // default.
        _setupFallback = false;
        VTR_LOG(DaxLogError, "VIDEO DEVICE: Default setup failed too, leaving the board alone\n");
        emitAlarm(__LINE__, DaxIdAlarmInvalidSelection, DaxAlarm::Error,
            QStringLiteral("Video device setup failed"));
        // During shutdown no standby is requested, as that would ask for another mode while the
        // recorder is going down.
        if (!_state.mode().isInModeShutdown())
            standbyOff();
        return;
    }
    // Set before the set-up is started, so its result is taken as that of the fallback and a
    // second failure can't start a third attempt.
    _setupFallback = true;
    setupVideoDevice(fallback);
}

// Keeps a picture in the running format ready, which processModeRecord puts into frames that
// arrive without valid video when the take is to go on.
void VtrObject::updateLossOfVideoFrame()
{
    const DaxImageDesc desc = _vdev->currentSetup().imageDesc();
    const QString name = findLossOfVideoFile(desc);
    if (name.isEmpty()) {
        VTR_LOG(DaxLogError, "Failed to find loss of video file for %s\n", qPrintable(desc.toString()));
        // The old picture was made for another format and must not get into a movie of this one,
        // so having none is preferred.
        _lossOfVideo.clear();
        return;
    }
    const QString path = QStringLiteral("%1/%2").arg(QLatin1String(lossOfVideoMediaDirectory), name);
    VTR_LOG(DaxLogInfo, "Loss of video clip: %s\n", qPrintable(path));
    _lossOfVideo.load(0, QString::fromStdString(zel::sysPath(path.toStdString())));
}

// A device that is already open is left as it is. A failed open is only logged and nothing is
// returned, so callers have to ask the device whether it is open.
void VtrObject::videoDeviceOpen()
{
    if (_vdev->isOpen()) {
        VTR_LOG(DaxLogError, "Attempting to open the video device after it has already been opened\n");
        return;
    }
    const QString name = QStringLiteral("tavin");
    if (!_vdev->open(name))
        VTR_LOG(DaxLogError, "Failed to open video device '%s'\n", qPrintable(name));
}

void VtrObject::videoDeviceClose()
{
    // Closing is skipped for a device that isn't open, so a second call does nothing.
    if (_vdev->isOpen())
        _vdev->close();
}
