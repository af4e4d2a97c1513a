// Camera metadata: camera handlers chosen by the set-up's camera model, the VFR check, the frame-flag
// tracker and the frame-status packets.
#include "metadatagenerator.h"

#include "daxlog.h"
#include "daxtimecode.h"
#include "grv4ancillary.h"
#include "grv4videoconfiguration.h"

#include <cstdio>

namespace {

bool is1080(uint16_t height)
{
    return height == 1080;
}

bool is720(uint16_t height)
{
    return height == 720;
}

} // namespace

// ---- allowed VFR standards

bool MetadataGenerator::lt_vfr_standards::operator()(
    const VFRAllowedStandardsType& a, const VFRAllowedStandardsType& b) const
{
    if (a.height != b.height)
        return a.height < b.height;
    if (a.frameRate != b.frameRate)
        return a.frameRate < b.frameRate;
    return unsigned(a.vfrRate) < unsigned(b.vfrRate);
}

const MetadataGenerator::VFRAllowedStandards& MetadataGenerator::vfrAllowedStandards()
{
    // Each row is height, output rate code and VFR code. A code from vfrCode() can still be
    // refused here: camera rate 25 yields 3 on any output, yet 3 is listed only for height 720 on
    // rate codes 10 and 12.
    static const VFRAllowedStandards standards {
        {720, 10, 3},
        {720, 12, 3},
        {720, 11, 1},
        {720, 11, 4},
        {1080, 6, 1},
        {1080, 7, 2},
    };
    return standards;
}

// Both rates decide except for 25, which maps to 3 whatever the output. Camera rate 24 on rate
// code 7 gives 2, 30 on 11 gives 4, and 30 on 7 falls through to 0.
int MetadataGenerator::vfrCode(int cameraFps, int frameRate)
{
    if (cameraFps == 24 && (frameRate == 11 || frameRate == 6))
        return 1;
    if (cameraFps == 24 && frameRate == 7)
        return 2;
    if (cameraFps == 25)
        return 3;
    if (cameraFps == 30 && frameRate == 11)
        return 4;
    return 0;
}

uint8_t MetadataGenerator::CalculateCameraFrameRate(uint8_t tens, uint8_t units)
{
    return uint8_t(tens * 10 + units);
}

// ---- handlers

void MetadataGenerator::CameraDataPrepare(const AncillaryDataType& data, DaxFrame& frame)
{
    // All that the handlers compare with an earlier packet restarts here. With mCameraFrameRate at
    // 0, the first packet that carries a rate counts as a change in CheckRateChange(), so handlers
    // relying on that check add VFR entries only from a later packet.
    mImageHeight = uint16_t(GRV4VideoFormatInfo::GetImageHeight(mVideoFormat));
    mFrameRate = GRV4VideoFormatInfo::GetFrameRate(mVideoFormat);
    mVfrRate = 0;
    mCameraFrameRate = 0;
    mLastFrameCounter = 255;
    mAtcFrames = 0;

    CameraHandler handler = &MetadataGenerator::CameraDataNoOp;
    switch (mCameraInput) {
    case DaxIdCanonC300:
        handler = &MetadataGenerator::CameraDataCanonC300;
        break;
    case DaxIdRedOne24:
    case DaxIdRedOne25:
    case DaxIdRedEpic:
        handler = &MetadataGenerator::CameraDataRED;
        break;
    case DaxIdPanasonicAF100:
        handler = &MetadataGenerator::CameraDataPanasonicAF100;
        break;
    default:
        if (mForceVFRRecord)
            handler = &MetadataGenerator::CameraDataGeneralVFR;
        break;
    }
    if (handler != &MetadataGenerator::CameraDataNoOp)
        mReverseTelecine.SetPattern(1);
    // The handler is kept for later packets and also run at once, so the current packet is not
    // lost.
    mCameraHandler = handler;
    (this->*mCameraHandler)(data, frame);
}

void MetadataGenerator::CameraDataNoOp(const AncillaryDataType&, DaxFrame&) { }

// Takes the tens of the camera rate from binary group 3 and the units from group 2, so 2 and 4
// make 24, and refreshes mVfrRate. True means the rate differs from the previous packet's; the
// handlers then skip this packet.
bool MetadataGenerator::CheckRateChange(const AncillaryDataType& data)
{
    const uint8_t previous = mCameraFrameRate;
    mVfrRate = 0;
    mCameraFrameRate = CalculateCameraFrameRate(data.binaryGroups[3], data.binaryGroups[2]);
    mVfrRate = vfrCode(mCameraFrameRate, mFrameRate);
    // Code 0 is in no row of the table, so a rate without a code raises the alarm too: height 1080
    // on rate code 6 passes with camera rate 24 (code 1) but not with 30 (code 0). The signal
    // repeats for each such packet.
    if (mForceVFRRecord
        && (!vfrAllowedStandards().count({mImageHeight, int(mFrameRate), mVfrRate}) || mCameraFrameRate == 0))
        emit raiseVFRAlarm(true);
    if (mCameraFrameRate != previous) {
        emit vfrRateChanged(mVfrRate);
        return true;
    }
    return false;
}

void MetadataGenerator::CameraDataCanonC300(const AncillaryDataType& data, DaxFrame& frame)
{
    if (data.payloadType != 1)
        return;
    if (CheckRateChange(data) || mVfrRate == 0)
        return;
    frame.meta().insert(DaxId(DaxIdVFRFrameRate), mVfrRate);
    const DaxId r = mReverseTelecine.Check1080FrameFlags(data.binaryGroups[0]);
    if (r != DaxId(DaxIdNormal))
        frame.meta().insert(r, int(data.binaryGroups[0]));
}

void MetadataGenerator::CameraDataPanasonicAF100(const AncillaryDataType& data, DaxFrame& frame)
{
    const uint8_t flags = data.binaryGroups[0];
    if (data.payloadType == 1) {
        if (!CheckRateChange(data)) {
            if (mVfrRate != 0) {
                frame.meta().insert(DaxId(DaxIdVFRFrameRate), mVfrRate);
                const DaxId r = is1080(mImageHeight) ? mReverseTelecine.Check1080FrameFlags(flags)
                                                     : CReverseTelecine::Check720FrameFlags(flags);
                if (r != DaxId(DaxIdNormal))
                    frame.meta().insert(r, int(flags));
            }
            // Either bit 4 or bit 8 means recording: flags 6 give true, flags 3 give false. A
            // steady rate is enough; it needs no VFR code.
            frame.meta().insert(DaxId(DaxIdCameraIsRecording), (flags & 0x0C) != 0);
        }
    } else if (data.payloadType == 2) {
        if (mVfrRate != 0) {
            frame.meta().insert(DaxId(DaxIdInvalidFrame), int(flags));
            frame.meta().insert(DaxId(DaxIdVFRFrameRate), mVfrRate);
        }
    }
}

void MetadataGenerator::CameraDataGeneralVFR(const AncillaryDataType& data, DaxFrame& frame)
{
    if (data.payloadType != 0)
        return;
    if (CheckRateChange(data) || mVfrRate == 0)
        return;
    const uint8_t flags = data.binaryGroups[0];
    // With code 4 a repeat shows as mAtcFrames standing still, with the other codes as an
    // unchanged counter in binary group 4. Both cases share mLastFrameCounter.
    if (mVfrRate == 4) {
        if (mLastFrameCounter == mAtcFrames)
            frame.meta().insert(DaxId(DaxIdInvalidFrame), int(flags));
        frame.meta().insert(DaxId(DaxIdVFRFrameRate), 4);
        mLastFrameCounter = mAtcFrames;
        return;
    }
    const uint8_t counter = data.binaryGroups[4];
    // Counters 5, 5, 6 make the second frame invalid. Its flags are kept from the 1080 tracker,
    // whose last flag stays that of the latest new frame.
    if (mLastFrameCounter == counter) {
        frame.meta().insert(DaxId(DaxIdInvalidFrame), int(flags));
    } else {
        const DaxId r = is720(mImageHeight) ? CReverseTelecine::Check720FrameFlags(flags)
                                            : mReverseTelecine.Check1080FrameFlags(flags);
        if (r != DaxId(DaxIdNormal))
            frame.meta().insert(r, int(flags));
    }
    frame.meta().insert(DaxId(DaxIdVFRFrameRate), mVfrRate);
    mLastFrameCounter = counter;
}

void MetadataGenerator::CameraDataRED(const AncillaryDataType& data, DaxFrame& frame)
{
    if (data.payloadType != 2)
        return;
    const uint8_t flags = data.binaryGroups[0];
    if (mCameraInput == DaxIdRedOne24 || mCameraInput == DaxIdRedOne25) {
        // These two models have a fixed code, set without looking at the transmitted rate or the
        // allowed standards. The signal goes out only when the stored code differs.
        const int code = mCameraInput == DaxIdRedOne24 ? 1 : 3;
        frame.meta().insert(DaxId(DaxIdVFRFrameRate), code);
        if (mVfrRate != code) {
            mVfrRate = code;
            emit vfrRateChanged(code);
        }
        if (!(flags & 4))
            frame.meta().insert(DaxId(DaxIdInvalidFrame), true);
        // The frame's RP188 entries must be in place before this handler runs. VITC1 is preferred
        // and VITC2 is the fallback.
        const QVariant vitc1 = frame.meta().valueFor(DaxId(DaxIdRP188_VITC1));
        frame.meta().insert(DaxId(DaxIdCameraTimecode),
            vitc1.isValid() ? vitc1 : frame.meta().valueFor(DaxId(DaxIdRP188_VITC2)));
    }
    const bool recording = flags & 8;
    frame.meta().insert(DaxId(DaxIdCameraIsRecording), recording);
    mRedCamera.SetDBB(data.binaryGroups);
    if (!recording) {
        mRedClipNameParsed = false;
        return;
    }
    // Until Parse() succeeds, frames go without a clip name and each packet tries again. The flag
    // is cleared when recording stops, so the next clip is parsed anew.
    if (!mRedClipNameParsed) {
        QString name;
        if (!mRedCamera.Parse(DaxId(DaxIdRedOne24), name))
            return;
        mRedClipNameParsed = true;
    }
    frame.meta().insert(DaxId(DaxIdCameraClipName), mRedCamera.GetCurrentClipName() + QStringLiteral(".mov"));
}

// ---- frame-status packets

void MetadataGenerator::HandleAncillaryPacket524D(
    const GRV4AncillaryData_FrameStatusInfo524D& packet, DaxFrame& frame)
{
    switch (mCameraInput) {
    case DaxIdArriAlexa:
    case DaxIdCanonC300:
    case DaxIdCanonXF:
        frame.meta().insert(DaxId(DaxIdCameraIsRecording), packet.IsRecording());
        break;
    // This model's state goes to mCameraRecordState, 2 for recording and 1 for not, instead of
    // into the frame here.
    case DaxIdSonyF3:
        mCameraRecordState = packet.IsRecording() ? 2 : 1;
        break;
    default:
        break;
    }
}

void MetadataGenerator::HandleAncillaryPacket5251(
    const GRV4AncillaryData_FrameStatusInfo5251& packet, DaxFrame& frame)
{
    if (mCameraInput == DaxIdCanonC500) {
        frame.meta().insert(DaxId(DaxIdCameraIsRecording), packet.IsRecording());
        if (!packet.IsValidFrame())
            frame.meta().insert(DaxId(DaxIdInvalidFrame), true);
    }
    frame.meta().insert(DaxId(DaxIdC500IsRecording), packet.IsRecording());
}

// ---- frame-flag tracker

bool MetadataGenerator::CReverseTelecine::SetPattern(int type)
{
    // 255 makes Check1080FrameFlags() wait for flag 0 again. An unknown type leaves the pattern
    // empty, and CheckFrameCadence() then answers normal.
    mLastFrameFlag = 255;
    mPattern.clear();
    const DaxId normal(DaxIdNormal);
    switch (type) {
    case 1:
        mPattern = {normal, normal, DaxId(DaxIdValidSecondField), DaxId(DaxIdValidFirstField), normal};
        return true;
    case 3:
        mPattern = {normal, normal, DaxId(DaxIdInvalidFrame), normal, normal};
        return true;
    default:
        return false;
    }
}

DaxId MetadataGenerator::CReverseTelecine::CheckFrameCadence(uint8_t cadence)
{
    if (cadence >= mPattern.size()) {
        std::fprintf(stderr, "%s: Unknown cadence:%d\n", "CheckFrameCadence", cadence);
        return DaxId(DaxIdNormal);
    }
    // A nonzero cadence out of step is an invalid frame and leaves the index alone; only cadence 0
    // restarts the cycle. With pattern 1 and index 2, cadence 2 gives DaxIdValidSecondField and
    // moves on to 3, while cadence 3 gives DaxIdInvalidFrame.
    if (cadence != mCadenceIndex) {
        if (cadence != 0)
            return DaxId(DaxIdInvalidFrame);
        daxLogOutput(DaxLogWarning, "metadatagenerator", __LINE__,
            "%s: Resynchronizing with cadence %d (Expected cadence:%d)\n", "CheckFrameCadence", 0,
            int(mCadenceIndex));
        mCadenceIndex = 0;
    }
    const DaxId result = mPattern[mCadenceIndex];
    mCadenceIndex = uint8_t((mCadenceIndex + 1) % mPattern.size());
    return result;
}

DaxId MetadataGenerator::CReverseTelecine::Check720FrameFlags(uint8_t flags)
{
    return (flags & 3) ? DaxId(DaxIdNormal) : DaxId(DaxIdInvalidFrame);
}

DaxId MetadataGenerator::CReverseTelecine::Check1080FrameFlags(uint8_t flags)
{
    const uint8_t f = flags & 3;
    // Each frame is invalid until one with flag 0 arrives; the state stays 255 meanwhile, so the
    // tracker starts only from that point.
    if (mLastFrameFlag == 255) {
        if (f != 0)
            return DaxId(DaxIdInvalidFrame);
        daxLogOutput(DaxLogWarning, "metadatagenerator", __LINE__, "%s: Resynchronizing with frame flag %d\n",
            "Check1080FrameFlags", int(f));
    }
    DaxId r(DaxIdNormal);
    // Only flag 1 depends on the flag before it: 0, 2, 1, 1, 0 give normal, normal,
    // DaxIdValidSecondField, DaxIdValidFirstField, normal, the order of pattern 1.
    if (f == 1) {
        if (mLastFrameFlag == 2)
            r = DaxId(DaxIdValidSecondField);
        else if (mLastFrameFlag == 1)
            r = DaxId(DaxIdValidFirstField);
    }
    mLastFrameFlag = f;
    return r;
}
