// Per-frame metadata from the ancillary data the board extracts from the input: ATC timecode, camera
// recording state, variable frame rate and repeated frames, RED clip names; on playback the played
// frame's timecode goes to the board's timecode write track. Runs on the main device thread.
#pragma once

#include "redcamera.h"

#include "daxframe.h"
#include "daxid.h"
#include "daxmetadata.h"
#include "grv4types.h"

#include <QList>
#include <QObject>

#include <cstdint>
#include <set>

class GRV4AncillaryData;
class GRV4AncillaryData_FrameStatusInfo524D;
class GRV4AncillaryData_FrameStatusInfo5251;
class GRV4AncillaryData_Timecode_ATC;
class GRV4AncillaryList;
class TavinDevice;

struct AncillaryDataType
{
    int payloadType = 0; // DBB1 payload type of the ATC packet: 0 LTC, 1 VITC1, 2 VITC2
    AncillaryBinaryGroupType binaryGroups {};
};

class MetadataGenerator : public QObject
{
    Q_OBJECT

public:
    using CameraHandler = void (MetadataGenerator::*)(const AncillaryDataType&, DaxFrame&);

    // Tracks the camera's frame flags to tell real frames from repeated ones.
    class CReverseTelecine
    {
    public:
        bool SetPattern(int type);
        DaxId CheckFrameCadence(uint8_t cadence);
        DaxId Check1080FrameFlags(uint8_t flags);
        static DaxId Check720FrameFlags(uint8_t flags);

    private:
        QList<DaxId> mPattern;
        uint8_t mCadenceIndex = 0;
        uint8_t mLastFrameFlag = 255;
    };

    struct VFRAllowedStandardsType
    {
        uint16_t height;
        int frameRate;
        int vfrRate;
    };
    struct lt_vfr_standards
    {
        bool operator()(const VFRAllowedStandardsType& a, const VFRAllowedStandardsType& b) const;
    };
    using VFRAllowedStandards = std::set<VFRAllowedStandardsType, lt_vfr_standards>;
    static const VFRAllowedStandards& vfrAllowedStandards();

    MetadataGenerator();
    ~MetadataGenerator() override;

    void Initialize(const TavinDevice* device);
    void ParseAncillaryPackets(const TavinDevice* device, DaxFrame& frame);
    // The packet loop of ParseAncillaryPackets over an already parsed list.
    void HandlePackets(const GRV4AncillaryList& list, DaxFrame& frame);
    bool HandleATC(const GRV4AncillaryData_Timecode_ATC& packet, DaxFrame& frame);
    bool GetATC(
        const GRV4AncillaryData_Timecode_ATC& packet, const DaxFrame& frame, int& type, DaxMetadata& md);
    void WriteLTC(const TavinDevice* device, const DaxFrame& frame);

    // Adds an ATC timecode packet (VITC1 payload) of `value`, a DaxTimecode, to `list`; nothing when the
    // value is not valid.
    static void GenerateATCTimecodePacket(const QVariant& value, GRV4AncillaryList& list);

    // Left for debugging; nothing in the device calls them. The input's LTC from the timecode read track
    // as LTC1 of the frame.
    void ReadLTC(const TavinDevice* device, DaxFrame& frame);
    // The extractor's and the LTC widget's timecode registers, decoded as RP188_VITC1 and LTC1 entries.
    DaxMetadataHash ReadAncillaryTimecodeRegisters(const TavinDevice* device);
    // Playback: the frame's timecode as an ATC packet to the ancillary inserter track, when there is one.
    void AddAncillaryPackets(const TavinDevice* device, const DaxFrame& frame);
    // Hex dump of ancillary bytes to standard output, on every 30th call in the process.
    static void PrintAncillaryData(const void* data, unsigned size);

    // Camera metadata.
    void CameraDataPrepare(const AncillaryDataType& data, DaxFrame& frame);
    void CameraDataNoOp(const AncillaryDataType& data, DaxFrame& frame);
    void CameraDataRED(const AncillaryDataType& data, DaxFrame& frame);
    void CameraDataCanonC300(const AncillaryDataType& data, DaxFrame& frame);
    void CameraDataPanasonicAF100(const AncillaryDataType& data, DaxFrame& frame);
    void CameraDataGeneralVFR(const AncillaryDataType& data, DaxFrame& frame);
    bool CheckRateChange(const AncillaryDataType& data);
    static uint8_t CalculateCameraFrameRate(uint8_t tens, uint8_t units);
    // VFR code of a camera rate on an output rate code (0: none).
    static int vfrCode(int cameraFps, int frameRate);
    void HandleAncillaryPacket524D(const GRV4AncillaryData_FrameStatusInfo524D& packet, DaxFrame& frame);
    void HandleAncillaryPacket5251(const GRV4AncillaryData_FrameStatusInfo5251& packet, DaxFrame& frame);

    CameraHandler cameraHandler() const { return mCameraHandler; }
    int vfrRate() const { return mVfrRate; }

signals:
    void AncillaryDataReadyForDMA(quint32 seqTime, quint32 field1DeviceAddress, quint32 field1Size,
        quint32 field2DeviceAddress, quint32 field2Size);
    void raiseVFRAlarm(bool alarmActive);
    void vfrRateChanged(int vfrFrameRate);

private:
    RedCameraMetadata mRedCamera;
    CReverseTelecine mReverseTelecine;
    bool mRedClipNameParsed = false;
    GRV4VideoFormat mVideoFormat = GRV4_VideoFormat_None;
    int mCameraInput = 0;
    bool mForceVFRRecord = false;
    uint8_t mLastFrameCounter = 255;
    uint8_t mAtcFrames = 0;
    int mCameraRecordState = 0;
    CameraHandler mCameraHandler = &MetadataGenerator::CameraDataNoOp;
    uint16_t mImageHeight = 0;
    GRV4VideoRate mFrameRate = GRV4VideoRate(0);
    int mVfrRate = 0;
    uint8_t mCameraFrameRate = 0;
};
