// Everything a capture or playback configuration hands to the video device. Implicitly shared;
// equality covers every field, so the recorder sets the device up again only when something changed.
#pragma once

#include "daxaudiodesc.h"
#include "daxid.h"
#include "daximagedesc.h"
#include "daximagelut.h"

#include <QMetaType>
#include <QSharedDataPointer>

// Collects the device configuration in one value that DaxVideoDevice::setup hands to the engine
// and currentSetup gives back. The setters fill it in field by field, and nothing reaches the
// hardware until the whole value is passed on. The fields sit in a data class that is only
// declared here, so members that touch it are defined where it is complete.
class DaxVideoDeviceSetupData;

class DaxVideoDeviceSetup
{
public:
    enum Mode : int { Idle = 0, Playback = 1, Capture = 2 };

    DaxVideoDeviceSetup();
    DaxVideoDeviceSetup(const DaxVideoDeviceSetup& other);
    DaxVideoDeviceSetup(DaxVideoDeviceSetup&& other) noexcept;
    DaxVideoDeviceSetup& operator=(const DaxVideoDeviceSetup& other);
    DaxVideoDeviceSetup& operator=(DaxVideoDeviceSetup&& other) noexcept;
    ~DaxVideoDeviceSetup();

    Mode mode() const;
    void setMode(Mode mode);
    bool isInPlayback() const;
    bool isInCapture() const;
    int imageCount() const;
    void setImageCount(int count);
    int maxBuffers() const;
    void setMaxBuffers(int count);

    // Descriptions and tables are returned by value, not by reference: to change one, take it,
    // edit it and pass it back through its setter.
    DaxImageDesc imageDesc() const;
    void setImageDesc(const DaxImageDesc& desc);
    DaxAudioDesc audioDesc() const;
    void setAudioDesc(const DaxAudioDesc& desc);
    bool hasAudio() const;
    DaxImageLut inputLut() const;
    void setInputLut(const DaxImageLut& lut);
    DaxImageLut outputLut() const;
    void setOutputLut(const DaxImageLut& lut);

    // The choices from here to the HDMI mode are DaxId values rather than enumerations, so the
    // compiler cannot tell one setting's id from another's; a value passed to the wrong setter
    // still builds.
    DaxId inputRefSource() const;
    void setInputRefSource(const DaxId& id);
    DaxId videoOutputType() const;
    void setVideoOutputType(const DaxId& id);
    DaxId videoInputSource() const;
    void setVideoInputSource(const DaxId& id);
    DaxId audioInputSource() const;
    void setAudioInputSource(const DaxId& id);
    DaxId audioInputLevel() const;
    void setAudioInputLevel(const DaxId& id);
    DaxId videoSignalGenMode() const;
    void setVideoSignalGenMode(const DaxId& id);
    DaxId videoSignalGenColorSpace() const;
    void setVideoSignalGenColorSpace(const DaxId& id);
    DaxId audioSignalGenMode() const;
    void setAudioSignalGenMode(const DaxId& id);
    DaxId cameraInput() const;
    void setCameraInput(const DaxId& id);
    DaxId videoInConvert() const;
    void setVideoInConvert(const DaxId& id);
    DaxId videoOutConvert() const;
    void setVideoOutConvert(const DaxId& id);
    DaxId superOut() const;
    void setSuperOut(const DaxId& id);
    DaxId videoOutRoute() const;
    void setVideoOutRoute(const DaxId& id);
    DaxId timecodeInputSource() const;
    void setTimecodeInputSource(const DaxId& id);
    DaxId hdmiOutputMode() const;
    void setHdmiOutputMode(const DaxId& id);

    bool forcePSFOutput() const;
    void setForcePSFOutput(bool on);
    bool forcePSFEncode() const;
    void setForcePSFEncode(bool on);
    bool forceVFRRecord() const;
    void setForceVFRRecord(bool on);
    bool videoOutputSDILevelA() const;
    void setVideoOutputSDILevelA(bool on);
    bool videoInputIgnoreANC() const;
    void setVideoInputIgnoreANC(bool on);
    // Only counts in comparisons.
    void setBlackingEnabled(bool on);

    // A new field has to be compared here too. If it were left out, two set-ups differing only in
    // that field would count as equal and the change would not lead to a new set-up. The
    // inequality operator follows by negation.
    bool operator==(const DaxVideoDeviceSetup& other) const;
    bool operator!=(const DaxVideoDeviceSetup& other) const { return !(*this == other); }

private:
    QSharedDataPointer<DaxVideoDeviceSetupData> d;
};

// Needs the public default constructor, copy constructor and destructor above.
Q_DECLARE_METATYPE(DaxVideoDeviceSetup)
