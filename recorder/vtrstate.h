// The whole wanted state of the transport: mode, speed and every setting of the device set-up and
// the recording. Implicitly shared, copied on write.
#pragma once

#include "vtrmode.h"
#include "vtrspeedflags.h"

#include "daxid.h"
#include "daximagedesc.h"
#include "daximagelut.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

// The settings with a plain getter and setter: type, getter, setter, default, compared by !=.
// clang-format off
#define VTR_STATE_SETTINGS(X) \
    X(int,          audioChans,           setAudioChans,           2,              true) \
    X(int,          recordInterval,       setRecordInterval,       1,              true) \
    X(int,          recordIntervalTime,   setRecordIntervalTime,   0,              true) \
    X(bool,         intervalRecordEnable, setIntervalRecordEnable, false,          true) \
    X(bool,         isLooping,            setLooping,              false,          true) \
    X(DaxId,        encodeFormat,         setEncodeFormat,         DaxId(),        true) \
    X(DaxId,        videoOutputType,      setVideoOutputType,      DaxId(),        true) \
    X(DaxId,        videoInputSource,     setVideoInputSource,     DaxId(),        true) \
    X(DaxId,        audioInputSource,     setAudioInputSource,     DaxId(),        true) \
    X(DaxId,        audioInputLevel,      setAudioInputLevel,      DaxId(),        true) \
    X(DaxId,        syncSource,           setSyncSource,           DaxId(),        true) \
    X(DaxId,        cameraInput,          setCameraInput,          DaxId(),        true) \
    X(DaxId,        videoSignalGenMode,   setVideoSignalGenMode,   DaxId(),        true) \
    X(DaxId,        audioSignalGenMode,   setAudioSignalGenMode,   DaxId(),        true) \
    X(DaxId,        videoInConvert,       setVideoInConvert,       DaxId(),        true) \
    X(DaxId,        videoOutConvert,      setVideoOutConvert,      DaxId(),        true) \
    X(DaxId,        superOut,             setSuperOut,             DaxId(),        true) \
    X(DaxId,        videoOutputRoute,     setVideoOutputRoute,     DaxId(),        true) \
    X(bool,         forcePSFOutput,       setForcePSFOutput,       false,          true) \
    X(bool,         forcePSFEncode,       setForcePSFEncode,       false,          true) \
    X(bool,         vfrEnable,            setVFREnabled,           false,          true) \
    X(DaxImageDesc, videoSignalGenFormat, setVideoSignalGenFormat, DaxImageDesc(), true) \
    X(DaxImageLut,  inputLut,             setInputLut,             DaxImageLut(),  true) \
    X(DaxImageLut,  outputLut,            setOutputLut,            DaxImageLut(),  true) \
    X(bool,         stopOnFrameDrop,      setStopOnFrameDrop,      false,          true) \
    X(bool,         stopOnLossOfVideo,    setStopOnLossOfVideo,    true,           false) \
    X(bool,         videoOutputSDILevelA, setVideoOutputSDILevelA, false,          true) \
    X(bool,         videoInputIgnoreANC,  setVideoInputIgnoreANC,  false,          true) \
    X(DaxId,        hdmiOutputMode,       setHdmiOutputMode,       DaxId(),        true)
// clang-format on

class VtrStateData;

class VtrState
{
public:
    VtrState();
    VtrState(const VtrState& other);
    VtrState(VtrState&& other) noexcept;
    VtrState& operator=(const VtrState& other);
    VtrState& operator=(VtrState&& other) noexcept;
    ~VtrState();

    VtrMode mode() const;
    void setMode(const VtrMode& mode);
    double speed() const;
    // Also sets the speed flags to VtrSpeedFlags::fromSpeed(speed).
    void setSpeed(double speed);
    VtrSpeedFlags speedFlags() const;

#define VTR_STATE_ACCESSORS(type, getter, setter, init, compared)                                            \
    type getter() const;                                                                                     \
    void setter(const type& value);
    VTR_STATE_SETTINGS(VTR_STATE_ACCESSORS)
#undef VTR_STATE_ACCESSORS

    // Every field but the speed flags (they follow the speed) and stopOnLossOfVideo, whose change
    // alone must not publish a new state.
    bool operator==(const VtrState& other) const;
    bool operator!=(const VtrState& other) const;

    // "%.3lf " with the speed, then the mode's name and a blank: "1.000 Play ".
    QString toString() const;

private:
    QSharedDataPointer<VtrStateData> d;
};

Q_DECLARE_METATYPE(VtrState)
