/*
 * Moves timecode and other metadata between frames and the board's ancillary and timecode tracks,
 * in both directions. On input, ParseAncillaryPackets() transfers one record, parses it into a
 * packet list and hands that to HandlePackets(), which fills the frame's metadata and passes the
 * binary groups of ATC packets to the current camera handler. On output, AddAncillaryPackets()
 * turns the frame's timecode into an ATC packet, while WriteLTC() sends the same timecode to a
 * track of its own. Initialize() sets the camera input, camera handler and forced VFR flag that
 * parsing relies on, so it belongs before the first parse of a setup.
 */
#include "metadatagenerator.h"

#include "tavindevice.h"

#include "daxbuffer.h"
#include "daxlog.h"
#include "daxlogstream.h"
#include "daxtimecode.h"
#include "daxtimecodepacked.h"
#include "grv4ancillary.h"
#include "grv4sequencer.h"
#include "grv4widgets.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

constexpr const char* kMetadatageneratorSource = "metadatagenerator";
constexpr unsigned kAncBufferSize = 65536;
constexpr unsigned kAncBufferAlign = 4096;
// Status of a track transfer or frame-ready query that delivered.
constexpr int kDelivered = 2;

// A timecode register pair in BCD: frames and seconds in the first word, minutes and hours in the second.
DaxTimecode decodeTimecodeRegisters(uint32_t first, uint32_t second)
{
    // Each digit is shifted down and masked to its own width, so bits above it are ignored. With
    // first 0x02050103 and second 0x01000302 the result is 10:32:25:13.
    const auto digit = [](uint32_t word, int shift, uint32_t mask) { return int(word >> shift & mask); };
    const int hours = digit(second, 24, 0x3) * 10 + digit(second, 16, 0xF);
    const int minutes = digit(second, 8, 0x7) * 10 + digit(second, 0, 0xF);
    const int seconds = digit(first, 24, 0x7) * 10 + digit(first, 16, 0xF);
    const int frames = digit(first, 8, 0x3) * 10 + digit(first, 0, 0xF);
    return DaxTimecode(hours, minutes, seconds, frames, 0, DaxTimecode::Valid);
}

bool isSingleOrDualLinkRaw(const DaxId& input)
{
    switch (input.value()) {
    case DaxIdSDI1_Raw:
    case DaxIdSDI2_Raw:
    case DaxIdSDI3_Raw:
    case DaxIdSDI4_Raw:
    case DaxIdDualLink1_Raw:
    case DaxIdDualLink2_Raw:
    case DaxIdDualLink3_Raw:
    case DaxIdDualLink4_Raw:
        return true;
    default:
        return false;
    }
}

} // namespace

MetadataGenerator::MetadataGenerator()
{
    vfrAllowedStandards();
}

MetadataGenerator::~MetadataGenerator() = default;

// Resets the state that depends on the setup, starting with an alarm left from before. This
// happens even without an ancillary extractor, when only the extraction settings are skipped. The
// device must not be null.
void MetadataGenerator::Initialize(const TavinDevice* device)
{
    emit raiseVFRAlarm(false);

    mVideoFormat = GRV4_VideoFormat_None;
    device->videoInputConfig.GetVideoFormat(mVideoFormat);
    mForceVFRRecord = device->setup.forceVFRRecord();
    mCameraInput = device->setup.cameraInput().value();
    mCameraHandler = &MetadataGenerator::CameraDataPrepare;
    mImageHeight = 0;
    mFrameRate = GRV4VideoRate(0);
    mVfrRate = 0;

    if (!device->ancExtractor)
        return;
    // Single and dual link raw inputs get mode 0 with an explicit analog start line and capture
    // settings; other sources get mode 1, and those settings are left as they are.
    if (isSingleOrDualLinkRaw(device->setup.videoInputSource())) {
        device->ancExtractor->SetExtractionMode(0);
        device->ancExtractor->SetAnalogStartLineField1(16);
        device->ancExtractor->SetAnalogYCaptureField1(0x7F);
        device->ancExtractor->SetAnalogCCaptureField1(0);
    } else {
        device->ancExtractor->SetExtractionMode(1);
    }
}

void MetadataGenerator::ParseAncillaryPackets(const TavinDevice* device, DaxFrame& frame)
{
    DaxBuffer buffer(kAncBufferSize, kAncBufferAlign);
    // Cleared before the early return, so a recording state from the last call cannot carry over
    // into this one.
    mCameraRecordState = 0;
    if (!device->ancExtractortrk || !buffer.isValid())
        return;
    GRV4AncTrackBuffer record(buffer.buffer(), kAncBufferSize, 0, 0);
    const int status = device->ancExtractortrk->Transfer(record);

    // With raw conversion in use, each transfer attempt is announced: real addresses and sizes if
    // it succeeded, zeros if not, so a failure reaches the receiver as well.
    if (device->useRawConvert && device->cvtCapturetrk[0]) {
        if (status >= 1)
            emit AncillaryDataReadyForDMA(quint32(record.sequenceTime), record.field1Address,
                record.field1Size, record.field2Address, record.field2Size);
        else
            emit AncillaryDataReadyForDMA(0, 0, 0, 0, 0);
    }
    if (status < 1)
        return;

    // The board reports the byte count; never read past the buffer it filled.
    const unsigned bytes = std::min(record.field1Size, kAncBufferSize);
    GRV4AncillaryList list;
    list.AddReceivedAncillaryData(buffer.buffer(), bytes);
    if (list.ParseAllAncillaryData() != GRV4_Status_Success2) {
        daxLogOutput(
            DaxLogWarning, "metadatagenerator", __LINE__, "Unable to parse all the ancillary data\n");
        return;
    }
    HandlePackets(list, frame);
}

void MetadataGenerator::HandlePackets(const GRV4AncillaryList& list, DaxFrame& frame)
{
    bool atcSeen = false;
    for (const GRV4AncillaryData* packet : list.GetAncillaryDataList()) {
        switch (packet->GetAncillaryDataType()) {
        case GRV4AncillaryData::GRV4AncillaryData_FrameStatusInfo524D:
            if (auto* status = dynamic_cast<const GRV4AncillaryData_FrameStatusInfo524D*>(packet))
                HandleAncillaryPacket524D(*status, frame);
            break;
        case GRV4AncillaryData::GRV4AncillaryData_FrameStatusInfo5251:
            if (auto* status = dynamic_cast<const GRV4AncillaryData_FrameStatusInfo5251*>(packet))
                HandleAncillaryPacket5251(*status, frame);
            break;
        case GRV4AncillaryData::GRV4AncillaryData_Timecode_ATC: {
            auto* atc = dynamic_cast<const GRV4AncillaryData_Timecode_ATC*>(packet);
            // An ATC packet that is refused, or whose class does not match its type, ends the
            // whole pass: later packets are not read, and neither the recording flag nor the alarm
            // is handled. Metadata already inserted stays.
            if (!atc || !HandleATC(*atc, frame))
                return;
            atcSeen = true;
            break;
        }
        default:
            break;
        }
    }
    // 0 is the value set at the start of parsing, so the key is then left out rather than written
    // as false. 2 is stored as true and other values as false.
    if (mCameraRecordState != 0)
        frame.meta().insert(DaxId(DaxIdCameraIsRecording), mCameraRecordState == 2);
    // With forced VFR recording on, a list without a single ATC packet raises the alarm;
    // Initialize() lowers it.
    if (!atcSeen && mForceVFRRecord)
        emit raiseVFRAlarm(true);
}

bool MetadataGenerator::HandleATC(const GRV4AncillaryData_Timecode_ATC& packet, DaxFrame& frame)
{
    int type = 0;
    DaxMetadata md;
    if (!GetATC(packet, frame, type, md))
        return false;
    frame.meta().insert(md);

    AncillaryDataType data;
    data.payloadType = type;
    AncillaryBinaryGroupType& bg = data.binaryGroups;
    // The groups come out in reverse: the first output lands in bg[7] and the last in bg[0]. The
    // camera handler receives them in this order.
    packet.GetBinaryGroups(bg[7], bg[6], bg[5], bg[4], bg[3], bg[2], bg[1], bg[0]);
    (this->*mCameraHandler)(data, frame);
    return true;
}

// The type is filled in even when the payload type is unknown, but md is written only on success,
// so callers must test the result before using md.
bool MetadataGenerator::GetATC(
    const GRV4AncillaryData_Timecode_ATC& packet, const DaxFrame& frame, int& type, DaxMetadata& md)
{
    uint8_t ht = 0, hu = 0, mt = 0, mu = 0, st = 0, su = 0, ft = 0, fu = 0;
    packet.GetTimeDigits(ht, hu, mt, mu, st, su, ft, fu);
    bool dropFrame = false;
    packet.GetDropFrameFlag(dropFrame, 0);
    mAtcFrames = uint8_t(ft * 10 + fu);
    const DaxTimecode timecode(ht * 10 + hu, mt * 10 + mu, st * 10 + su, mAtcFrames, 0,
        dropFrame ? DaxTimecode::Valid | DaxTimecode::DropFrame : DaxTimecode::Valid);

    // For this camera input the packet counts only if it agrees with the timecode already in the
    // frame, so that has to be in the metadata before parsing.
    if (mCameraInput == DaxIdSonyF3) {
        const DaxTimecode frameTimecode = frame.meta().valueFor(DaxId(DaxIdTimecode)).value<DaxTimecode>();
        if (!timecode.timecodeMatches(frameTimecode))
            return false;
    }

    int payloadType = 0;
    packet.GetDBB1PayloadType(payloadType);
    type = payloadType;
    DaxId id;
    switch (payloadType) {
    case 0:
        id = DaxId(DaxIdRP188_LTC1);
        break;
    case 1:
        id = DaxId(DaxIdRP188_VITC1);
        break;
    case 2:
        id = DaxId(DaxIdRP188_VITC2);
        break;
    default:
        daxLogOutput(DaxLogWarning, "metadatagenerator", __LINE__,
            "Unable to recognize the ATC timecode type (%d)\n", payloadType);
        return false;
    }
    md = DaxMetadata(id, QVariant::fromValue(timecode));
    return true;
}

// A frame without a timecode is written with a default-constructed one, since value() falls back
// to that; makeWireValid() has to run before packing. A failed write is only logged, so
// deviceWrite() goes on to the picture.
void MetadataGenerator::WriteLTC(const TavinDevice* device, const DaxFrame& frame)
{
    if (!device->timecodeWritetrk)
        return;
    DaxTimecode timecode = frame.meta().valueFor(DaxId(DaxIdTimecode)).value<DaxTimecode>();
    timecode.makeWireValid();
    const DaxTimecodePacked packed = timecode.toPackedType2();
    GRV4TimeCodeWriteTrackData data;
    data.timecode1 = packed.word1;
    data.timecode2 = packed.word2;
    const int status = device->timecodeWritetrk->Transfer(data);
    if (status < 1)
        DaxLogStream("metadatagenerator", __LINE__, DaxLogError, DaxLog::defaultLog())
            << QStringLiteral("Failed to write super out timecode track data (%1).  Error %2")
                   .arg(timecode.toString())
                   .arg(status);
}

void MetadataGenerator::GenerateATCTimecodePacket(const QVariant& value, GRV4AncillaryList& list)
{
    if (!value.isValid())
        return;
    const DaxTimecode timecode = value.value<DaxTimecode>();
    GRV4AncillaryData_Timecode_ATC packet;
    packet.SetLocation(GRV4AncillaryLocation(0, 1, 1, 9));
    // 1 is the payload type that GetATC() files under RP188_VITC1.
    packet.SetDBB1(1);
    const auto tens = [](int v) { return uint8_t(v / 10); };
    const auto units = [](int v) { return uint8_t(v % 10); };
    packet.SetTimeDigits(tens(timecode.hour()), units(timecode.hour()), tens(timecode.min()),
        units(timecode.min()), tens(timecode.sec()), units(timecode.sec()), tens(timecode.frame()),
        units(timecode.frame()));
    packet.SetDropFrameFlag(timecode.isDropFrame(), 0);
    packet.GeneratePayload();
    list.AddAncillaryData(packet);
}

void MetadataGenerator::ReadLTC(const TavinDevice* device, DaxFrame& frame)
{
    GRV4TimeCodeReadTrack* track = device->timecodeReadtrk;
    // No frame being ready is a normal, quiet exit; a transfer that fails after that is logged.
    if (!track || track->FrameReady(0) != kDelivered)
        return;
    GRV4TimeCodeReadTrackData data;
    const int status = track->Transfer(data);
    if (status != kDelivered) {
        daxLogOutput(DaxLogWarning, kMetadatageneratorSource, __LINE__, "Transfer Error:%d\n", status);
        return;
    }
    int fps = 0;
    // Without a generator, or if it cannot tell its rate, the timecode is unpacked with a rate of
    // 0 and still stored.
    if (!device->tcg || device->tcg->GetFrameRate(fps) < 1)
        fps = 0;
    const DaxTimecode timecode(
        DaxTimecodePacked(DaxTimecodePacked::Type2, data.timecode1, data.timecode2, fps));
    frame.meta().insert(DaxId(DaxIdLTC1), QVariant::fromValue(timecode));
}

// The two sources are independent: one that is missing or fails adds no key. The shared words are
// decoded only after a successful read, so the values of one source are not taken for the other's.
DaxMetadataHash MetadataGenerator::ReadAncillaryTimecodeRegisters(const TavinDevice* device)
{
    DaxMetadataHash registers;
    uint32_t first = 0;
    uint32_t second = 0;
    if (device->ancExtractor && device->ancExtractor->GetTimecode(first, second) >= 1)
        registers.insert(
            DaxId(DaxIdRP188_VITC1), QVariant::fromValue(decodeTimecodeRegisters(first, second)));
    if (device->ltc && device->ltc->GetTimecode(first, second) >= 1)
        registers.insert(DaxId(DaxIdLTC1), QVariant::fromValue(decodeTimecodeRegisters(first, second)));
    return registers;
}

void MetadataGenerator::AddAncillaryPackets(const TavinDevice* device, const DaxFrame& frame)
{
    if (!device->ancInsertertrk)
        return;
    GRV4AncillaryList list;
    for (auto it = frame.meta().cbegin(); it != frame.meta().cend(); ++it)
        if (it.key() == DaxId(DaxIdTimecode))
            GenerateATCTimecodePacket(it.value().value(), list);
    // A frame without a usable timecode still gets one packet, carrying 00:00:00:00.
    if (list.GetAncillaryDataList().empty())
        GenerateATCTimecodePacket(QVariant::fromValue(DaxTimecode(0, 0, 0, 0, 0, DaxTimecode::Valid)), list);
    list.SortByLocation();

    DaxBuffer buffer(kAncBufferSize, kAncBufferAlign);
    unsigned used = 0;
    // An invalid buffer gives status 0, so it, a failed serialisation and a failed transfer all
    // end in the one warning below.
    int status = buffer.isValid() ? list.GetTransmitDataField1(buffer.buffer(), kAncBufferSize, used) : 0;
    if (status >= 1) {
        GRV4AncTrackBuffer record(buffer.buffer(), kAncBufferSize, 0, 0);
        status = device->ancInsertertrk->Transfer(record);
    }
    if (status != kDelivered)
        daxLogOutput(DaxLogWarning, kMetadatageneratorSource, __LINE__,
            "Unable to transfer the ancillary insertion data\n");
}

void MetadataGenerator::PrintAncillaryData(const void* data, unsigned size)
{
    // One counter serves all instances and threads. It rises before data is tested, so calls with
    // null count too; only the 30th, the 60th and so on can print.
    static std::atomic<unsigned> calls {0};
    if (++calls % 30 != 0 || !data)
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::printf("\nAncillaryData Size:%d\n", int(size));
    for (unsigned i = 0; i < size; ++i) {
        if (bytes[i] == 0xFF)
            std::printf("\n%02X ", bytes[i]);
        else
            std::printf("%02x ", bytes[i]);
        if ((i + 1) % 16 == 0)
            std::printf("\n");
        else if ((i + 1) % 8 == 0)
            std::printf(" ");
    }
    std::fflush(stdout);
}
