// Video device set-up: a plain record of formats, tables, routing choices and flags.
#include "daxvideodevicesetup.h"

#include <QSharedData>

// Carries the choices for setting up a video device as one value that can be copied, compared and
// handed to DaxVideoDevice::setup(). The record behind it holds the fields and their defaults, and
// a macro writes the reader and setter for most of them. The setters only store: nothing is
// checked against the other fields or sent to a device. A few questions, such as whether there is
// audio, are answered from the stored fields instead of flags of their own.
class DaxVideoDeviceSetupData : public QSharedData
{
public:
    DaxImageDesc imageDesc;
    DaxAudioDesc audioDesc;
    DaxImageLut inputLut;
    DaxImageLut outputLut;
    DaxId inputRefSource;
    DaxId videoOutputType;
    DaxId videoInputSource;
    DaxId audioInputSource;
    DaxId audioInputLevel;
    DaxId videoSignalGenMode;
    DaxId videoSignalGenColorSpace;
    DaxId audioSignalGenMode;
    DaxId cameraInput;
    DaxId videoInConvert;
    DaxId videoOutConvert;
    DaxId superOut;
    DaxId videoOutRoute;
    DaxId timecodeInputSource;
    bool forcePSFOutput = false;
    bool forcePSFEncode = false;
    bool forceVFRRecord = false;
    // Held as an int and turned back into the enum by mode(). A new set-up is Idle, so it is
    // neither in playback nor in capture until setMode() is called.
    int mode = DaxVideoDeviceSetup::Idle;
    int imageCount = 0;
    int maxBuffers = 40;
    bool blackingEnabled = false;
    bool videoOutputSDILevelA = false;
    bool videoInputIgnoreANC = false;
    DaxId hdmiOutputMode;

    // Every field takes part. A field added to the record has to be added here as well, or two
    // set-ups that differ only in it would compare equal.
    bool operator==(const DaxVideoDeviceSetupData& o) const
    {
        return imageDesc == o.imageDesc && audioDesc == o.audioDesc && inputLut == o.inputLut
            && outputLut == o.outputLut && inputRefSource == o.inputRefSource
            && videoOutputType == o.videoOutputType && videoInputSource == o.videoInputSource
            && audioInputSource == o.audioInputSource && audioInputLevel == o.audioInputLevel
            && videoSignalGenMode == o.videoSignalGenMode
            && videoSignalGenColorSpace == o.videoSignalGenColorSpace
            && audioSignalGenMode == o.audioSignalGenMode && cameraInput == o.cameraInput
            && videoInConvert == o.videoInConvert && videoOutConvert == o.videoOutConvert
            && superOut == o.superOut && videoOutRoute == o.videoOutRoute
            && timecodeInputSource == o.timecodeInputSource && forcePSFOutput == o.forcePSFOutput
            && forcePSFEncode == o.forcePSFEncode && forceVFRRecord == o.forceVFRRecord && mode == o.mode
            && imageCount == o.imageCount && maxBuffers == o.maxBuffers
            && blackingEnabled == o.blackingEnabled && videoOutputSDILevelA == o.videoOutputSDILevelA
            && videoInputIgnoreANC == o.videoInputIgnoreANC && hdmiOutputMode == o.hdmiOutputMode;
    }
};

DaxVideoDeviceSetup::DaxVideoDeviceSetup()
    : d(new DaxVideoDeviceSetupData)
{
}
DaxVideoDeviceSetup::DaxVideoDeviceSetup(const DaxVideoDeviceSetup& other) = default;
DaxVideoDeviceSetup::DaxVideoDeviceSetup(DaxVideoDeviceSetup&& other) noexcept = default;
DaxVideoDeviceSetup& DaxVideoDeviceSetup::operator=(const DaxVideoDeviceSetup& other) = default;
DaxVideoDeviceSetup& DaxVideoDeviceSetup::operator=(DaxVideoDeviceSetup&& other) noexcept = default;
DaxVideoDeviceSetup::~DaxVideoDeviceSetup() = default;

// Reader and writer of one field.
#define DAX_SETUP_FIELD(Type, ArgType, name, setter)                                                         \
    Type DaxVideoDeviceSetup::name() const                                                                   \
    {                                                                                                        \
        return d->name;                                                                                      \
    }                                                                                                        \
    void DaxVideoDeviceSetup::setter(ArgType value)                                                          \
    {                                                                                                        \
        d->name = value;                                                                                     \
    }

// The third argument names both the reader and the field of the record, so the two have to match
// exactly. Records and ids go in by const reference, numbers and flags by value, and every reader
// returns a copy. Changing a returned imageDesc() therefore does nothing until it is passed to
// setImageDesc().
DAX_SETUP_FIELD(int, int, imageCount, setImageCount)
DAX_SETUP_FIELD(int, int, maxBuffers, setMaxBuffers)
DAX_SETUP_FIELD(DaxImageDesc, const DaxImageDesc&, imageDesc, setImageDesc)
DAX_SETUP_FIELD(DaxAudioDesc, const DaxAudioDesc&, audioDesc, setAudioDesc)
DAX_SETUP_FIELD(DaxImageLut, const DaxImageLut&, inputLut, setInputLut)
DAX_SETUP_FIELD(DaxImageLut, const DaxImageLut&, outputLut, setOutputLut)
DAX_SETUP_FIELD(DaxId, const DaxId&, inputRefSource, setInputRefSource)
DAX_SETUP_FIELD(DaxId, const DaxId&, videoOutputType, setVideoOutputType)
DAX_SETUP_FIELD(DaxId, const DaxId&, videoInputSource, setVideoInputSource)
DAX_SETUP_FIELD(DaxId, const DaxId&, audioInputSource, setAudioInputSource)
DAX_SETUP_FIELD(DaxId, const DaxId&, audioInputLevel, setAudioInputLevel)
DAX_SETUP_FIELD(DaxId, const DaxId&, videoSignalGenMode, setVideoSignalGenMode)
DAX_SETUP_FIELD(DaxId, const DaxId&, videoSignalGenColorSpace, setVideoSignalGenColorSpace)
DAX_SETUP_FIELD(DaxId, const DaxId&, audioSignalGenMode, setAudioSignalGenMode)
DAX_SETUP_FIELD(DaxId, const DaxId&, cameraInput, setCameraInput)
DAX_SETUP_FIELD(DaxId, const DaxId&, videoInConvert, setVideoInConvert)
DAX_SETUP_FIELD(DaxId, const DaxId&, videoOutConvert, setVideoOutConvert)
DAX_SETUP_FIELD(DaxId, const DaxId&, superOut, setSuperOut)
DAX_SETUP_FIELD(DaxId, const DaxId&, videoOutRoute, setVideoOutRoute)
DAX_SETUP_FIELD(DaxId, const DaxId&, timecodeInputSource, setTimecodeInputSource)
DAX_SETUP_FIELD(DaxId, const DaxId&, hdmiOutputMode, setHdmiOutputMode)
DAX_SETUP_FIELD(bool, bool, forcePSFOutput, setForcePSFOutput)
DAX_SETUP_FIELD(bool, bool, forcePSFEncode, setForcePSFEncode)
DAX_SETUP_FIELD(bool, bool, forceVFRRecord, setForceVFRRecord)
DAX_SETUP_FIELD(bool, bool, videoOutputSDILevelA, setVideoOutputSDILevelA)
DAX_SETUP_FIELD(bool, bool, videoInputIgnoreANC, setVideoInputIgnoreANC)

#undef DAX_SETUP_FIELD

DaxVideoDeviceSetup::Mode DaxVideoDeviceSetup::mode() const
{
    // The cast is sound for values that came through setMode(), which accepts only the enum type.
    return Mode(d->mode);
}

void DaxVideoDeviceSetup::setMode(Mode mode)
{
    d->mode = mode;
}

// Tests for exactly Playback. This and isInCapture() can both be false, as in Idle, but not both
// true.
bool DaxVideoDeviceSetup::isInPlayback() const
{
    return d->mode == Playback;
}

bool DaxVideoDeviceSetup::isInCapture() const
{
    return d->mode == Capture;
}

// Follows the audio description: setting a valid one with setAudioDesc() turns audio on, and
// setting an invalid one turns it off.
bool DaxVideoDeviceSetup::hasAudio() const
{
    return d->audioDesc.isValid();
}

// Written out by hand because the macro would also define a reader of the same name.
void DaxVideoDeviceSetup::setBlackingEnabled(bool on)
{
    d->blackingEnabled = on;
}

bool DaxVideoDeviceSetup::operator==(const DaxVideoDeviceSetup& other) const
{
    // Two set-ups that share one record are equal without looking at the fields; otherwise the
    // records are compared field by field, tables included.
    return d == other.d || *d == *other.d;
}
