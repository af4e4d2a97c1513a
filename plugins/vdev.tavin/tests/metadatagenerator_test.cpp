// The ancillary metadata generator and the camera metadata: scripted packet sequences, the VFR rules, the
// frame-flag tracker, RED clip names, and the capture and playback paths on the simulated board.
#include "boardfixture.h"

#include "metadatagenerator.h"
#include "redcamera.h"

#include "daxtimecode.h"
#include "grv4ancillary.h"

#include <ltc.h>

#include <QCoreApplication>

#include <cstring>

using grv4sim::board;
using tavintest::BoardTest;

namespace {

using Groups = AncillaryBinaryGroupType;

// An aggregate, so a test fills it in member order and leaves the rest at their defaults: {1, 11,
// 22, 33, 14, {}, true} is payload type 1 at 11:22:33:14 with drop frame, and {3} changes nothing
// but the payload type.
struct Atc
{
    // Goes into DBB1. In the results checked below, type 0 comes out as DaxIdRP188_LTC1 and type 1
    // as DaxIdRP188_VITC1, while the RED tests send their metadata halves as type 2.
    int payloadType = 0;
    int h = 10, m = 20, s = 30, f = 12;
    Groups bg {};
    bool dropFrame = false;
};

// Splits each time field into a tens and a units digit, so hour 23 is passed as 2 and 3.
// GeneratePayload comes last, after every field has been set.
GRV4AncillaryData_Timecode_ATC atcPacket(const Atc& a)
{
    GRV4AncillaryData_Timecode_ATC packet;
    packet.SetTimeDigits(uint8_t(a.h / 10), uint8_t(a.h % 10), uint8_t(a.m / 10), uint8_t(a.m % 10),
        uint8_t(a.s / 10), uint8_t(a.s % 10), uint8_t(a.f / 10), uint8_t(a.f % 10));
    packet.SetDropFrameFlag(a.dropFrame, 0);
    packet.SetDBB1(uint8_t(a.payloadType));
    // The setter takes the highest group first, so the array goes in backwards and bg[0] is the
    // last argument. GetBinaryGroups is read in the same reversed order further down; change one
    // without the other and the indices used in the tests no longer match.
    packet.SetBinaryGroups(a.bg[7], a.bg[6], a.bg[5], a.bg[4], a.bg[3], a.bg[2], a.bg[1], a.bg[0]);
    packet.GeneratePayload();
    return packet;
}

GRV4AncillaryData statusPacket(uint8_t sdid, uint8_t word0)
{
    GRV4AncillaryData packet(0x52, sdid);
    packet.SetPayload(&word0, 1);
    return packet;
}

// A list as the extractor delivers it: serialised, then parsed, so the packet kinds come from the parser.
struct Received
{
    explicit Received(const std::vector<GRV4AncillaryData>& packets)
    {
        // Holds pointers into the caller's vector, which is enough because they are used up by
        // Serialize before the constructor returns.
        std::vector<const GRV4AncillaryData*> view;
        for (const GRV4AncillaryData& p : packets)
            view.push_back(&p);
        const std::vector<uint8_t> bytes = GRV4AncillaryList::Serialize(view);
        list.AddReceivedAncillaryData(bytes.data(), unsigned(bytes.size()));
        // The 2 is a status and not a packet count: lists of one, two and three packets all expect
        // it. A constructor cannot use the ASSERT macros, so a failed parse is reported here and
        // the test goes on.
        EXPECT_EQ(list.ParseAllAncillaryData(), 2);
    }
    GRV4AncillaryList list;
};

// Drives one generator with packet lists and records its signals in the order they are raised. The
// generator lives as long as the test, so rate and repeat state carries over from one pass to the
// next, which many of the tests depend on.
class GeneratorTest : public BoardTest
{
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        QObject::connect(
            &generator, &MetadataGenerator::raiseVFRAlarm, [this](bool on) { alarmsRaised.push_back(on); });
        QObject::connect(&generator, &MetadataGenerator::vfrRateChanged,
            [this](int code) { rateChanges.push_back(code); });
    }

    // Fills in the setup and the input format by hand instead of opening the board, then lets
    // Initialize take them up. It can be called again within a test to begin with another camera
    // or rate.
    void start(int camera, GRV4VideoFormat format, bool forceVfr = false)
    {
        device.setup.setCameraInput(DaxId(camera));
        device.setup.setForceVFRRecord(forceVfr);
        device.videoInputConfig = GRV4VideoConfiguration(format);
        generator.Initialize(&device);
        // Initialize can itself signal that an earlier alarm is over, so the list is emptied after
        // it. rateChanges is left alone and keeps growing over several starts.
        alarmsRaised.clear();
    }

    // Gives every pass a fresh frame, so an entry in the result was put there by this pass and not
    // by an earlier one.
    DaxMetadataHash pass(const std::vector<GRV4AncillaryData>& packets)
    {
        Received received(packets);
        DaxFrame frame;
        generator.HandlePackets(received.list, frame);
        return frame.meta();
    }

    DaxMetadataHash atcPass(const Atc& a) { return pass({atcPacket(a)}); }

    MetadataGenerator generator;
    std::vector<bool> alarmsRaised;
    std::vector<int> rateChanges;
};

// A missing entry does not fail here: QVariant then converts to a default-constructed DaxTimecode.
// Tests that care about absence check contains() instead.
DaxTimecode timecodeOf(const DaxMetadataHash& meta, int id)
{
    return meta.valueFor(DaxId(id)).value<DaxTimecode>();
}

// ---- ATC timecode

TEST_F(GeneratorTest, TwoAtcPacketsGiveTwoTimecodeEntries)
{
    start(0, GRV4_VideoFormat_1920x1080i_2997);
    const DaxMetadataHash meta
        = pass({atcPacket({0, 1, 2, 3, 4, {}, false}), atcPacket({1, 11, 22, 33, 14, {}, true})});
    const DaxTimecode ltc = timecodeOf(meta, DaxIdRP188_LTC1);
    const DaxTimecode vitc = timecodeOf(meta, DaxIdRP188_VITC1);
    EXPECT_EQ(ltc.toString(), QStringLiteral("01:02:03:04"));
    EXPECT_FALSE(ltc.isDropFrame());
    EXPECT_EQ(vitc.hour(), 11);
    EXPECT_EQ(vitc.frame(), 14);
    EXPECT_TRUE(vitc.isDropFrame());
    EXPECT_TRUE(vitc.isValid());
}

TEST_F(GeneratorTest, AnUnknownPayloadTypeEndsThePass)
{
    // VFR is forced so that a pass that ran to its end would leave a trace: the next test shows
    // that a forced pass without timecode raises the alarm.
    start(DaxIdArriAlexa, GRV4_VideoFormat_1920x1080i_2997, true);
    // The unknown type stands first, so the status packet behind it, which would otherwise report
    // a recording camera, shows whether the pass really stopped.
    const DaxMetadataHash meta = pass({atcPacket({3}), statusPacket(0x4D, 1)});
    EXPECT_FALSE(meta.contains(DaxId(DaxIdCameraIsRecording)));
    EXPECT_TRUE(alarmsRaised.empty()); // the forced-VFR check is skipped with the rest of the pass
    EXPECT_TRUE(logged(QStringLiteral("Unable to recognize the ATC timecode type (3)")));
}

TEST_F(GeneratorTest, ForcedVfrWithoutTimecodeRaisesTheAlarmUntilTheNextSetUp)
{
    start(0, GRV4_VideoFormat_1920x1080i_2997, true);
    pass({statusPacket(0x4D, 1)});
    EXPECT_EQ(alarmsRaised, std::vector<bool>({true}));
    // Calls Initialize directly, since start() would empty alarmsRaised and hide the false that is
    // expected next.
    generator.Initialize(&device);
    EXPECT_EQ(alarmsRaised, std::vector<bool>({true, false}));
}

TEST_F(GeneratorTest, SonyF3TimecodeMustMatchTheFrame)
{
    start(DaxIdSonyF3, GRV4_VideoFormat_1920x1080i_2997);
    // One list serves both frames below, so the frame's own timecode is the single difference
    // between the accepted and the ignored case.
    Received received({atcPacket({0, 1, 2, 3, 4}), statusPacket(0x4D, 1), statusPacket(0x4D, 0)});
    DaxFrame frame;
    frame.meta().insert(
        DaxId(DaxIdTimecode), QVariant::fromValue(DaxTimecode(1, 2, 3, 4, 30, DaxTimecode::Valid)));
    generator.HandlePackets(received.list, frame);
    EXPECT_TRUE(frame.meta().contains(DaxId(DaxIdRP188_LTC1)));
    // Recording then stopped in one frame: the last packet wins.
    EXPECT_EQ(frame.meta().valueFor(DaxId(DaxIdCameraIsRecording)), QVariant(false));

    // One frame off, 01:02:03:05 against 01:02:03:04 in the packet. The mismatch drops the
    // recording state as well as the timecode entry.
    DaxFrame other;
    other.meta().insert(
        DaxId(DaxIdTimecode), QVariant::fromValue(DaxTimecode(1, 2, 3, 5, 30, DaxTimecode::Valid)));
    generator.HandlePackets(received.list, other);
    EXPECT_FALSE(other.meta().contains(DaxId(DaxIdRP188_LTC1)));
    EXPECT_FALSE(other.meta().contains(DaxId(DaxIdCameraIsRecording)));
}

// Checks the decoding against timecode bits built by an independent library, so that an error
// shared by the packet's own setter and getter would still show.
TEST_F(GeneratorTest, LibltcTimecodeWordsDecode)
{
    start(0, GRV4_VideoFormat_1920x1080i_2997);
    SMPTETimecode st {};
    // The timezone field has room for six characters, which "+0000" and its terminator fill
    // exactly.
    std::strcpy(st.timezone, "+0000");
    st.years = 26;
    st.months = 12;
    st.days = 16;
    st.hours = 23;
    st.mins = 59;
    st.secs = 58;
    st.frame = 29;
    LTCFrame ltcFrame {};
    ltc_time_to_frame(&ltcFrame, &st, LTC_TV_525_60, LTC_USE_DATE);
    // Set by hand on the finished frame; the isDropFrame check below reads this bit back.
    ltcFrame.dfbit = 1;
    uint64_t bits = 0;
    // An LTC frame is 80 bits long. The first 64 hold the time, flags and user bits and are
    // copied; the 16-bit sync word at the end is left out.
    std::memcpy(&bits, &ltcFrame, sizeof bits);

    GRV4AncillaryData_Timecode_ATC packet;
    // The first 32 LTC bits go in as the first word. That they sit in the low half of the integer
    // relies on a little-endian machine.
    packet.SetWords(uint32_t(bits), uint32_t(bits >> 32));
    packet.SetDBB1(0);
    packet.GeneratePayload();
    const DaxMetadataHash meta = pass({packet});
    const DaxTimecode tc = timecodeOf(meta, DaxIdRP188_LTC1);
    EXPECT_EQ(tc.hour(), 23);
    EXPECT_EQ(tc.min(), 59);
    EXPECT_EQ(tc.sec(), 58);
    EXPECT_EQ(tc.frame(), 29);
    EXPECT_TRUE(tc.isDropFrame());

    // The user bits arrive as the binary groups: libltc puts the date there (day, month, year digits).
    uint8_t bg[8] = {};
    Received received({packet});
    auto* atc
        = dynamic_cast<const GRV4AncillaryData_Timecode_ATC*>(received.list.GetAncillaryDataList().at(0));
    // The cast succeeds only if the parser recognised the packet as ATC timecode; the test must
    // stop here otherwise, because the pointer is used next.
    ASSERT_NE(atc, nullptr);
    atc->GetBinaryGroups(bg[7], bg[6], bg[5], bg[4], bg[3], bg[2], bg[1], bg[0]);
    // The units digit comes first in each pair: day 16 arrives as bg[0] = 6 and bg[1] = 1, and 6 +
    // 10 * 1 = 16.
    EXPECT_EQ(bg[0] + 10 * bg[1], 16);
    EXPECT_EQ(bg[2] + 10 * bg[3], 12);
    EXPECT_EQ(bg[4] + 10 * bg[5], 26);
}

// ---- frame rates

TEST_F(GeneratorTest, VfrCodesAndAllowedStandards)
{
    struct Row
    {
        // The code depends on both numbers: 24 fps gives 1 with rate 6 but 2 with rate 7.
        int fps, rate, code;
        uint16_t height;
        bool allowed;
    };
    // A code other than 0 does not mean that the standard is allowed. Code 3 is refused for 1080
    // at rate 6 and accepted for 720 at rate 10, while pairs without a code, such as 30 at rate 6,
    // give 0.
    const Row rows[] = {
        {24, 6, 1, 1080, true},
        {24, 7, 2, 1080, true},
        {25, 6, 3, 1080, false},
        {24, 11, 1, 720, true},
        {30, 11, 4, 720, true},
        {25, 10, 3, 720, true},
        {30, 6, 0, 1080, false},
        {0, 6, 0, 1080, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(MetadataGenerator::vfrCode(r.fps, r.rate), r.code) << r.fps << "@" << r.rate;
        // The set is keyed by height, rate and code together, so count() is 1 for a listed
        // combination and 0 for all others.
        EXPECT_EQ(MetadataGenerator::vfrAllowedStandards().count({r.height, r.rate, r.code}) == 1, r.allowed)
            << r.fps << "@" << r.rate;
    }
}

TEST_F(GeneratorTest, ADisallowedStandardRaisesTheAlarmWhenVfrIsForced)
{
    Atc a {0};
    // bg[3] holds the tens and bg[2] the units of the camera's frame rate, so 2 and 5 read as 25.
    a.bg[3] = 2;
    a.bg[2] = 5; // 25 fps on 1080 at 29.97: code 3, not allowed
    start(DaxIdArriAlexa, GRV4_VideoFormat_1920x1080i_2997, true);
    atcPass(a);
    EXPECT_EQ(alarmsRaised, std::vector<bool>({true}));
    // The new rate is announced even though the standard is refused; the alarm comes in addition
    // to it.
    EXPECT_EQ(rateChanges, std::vector<int>({3}));

    a.bg[2] = 4; // 24 fps: code 1, allowed
    // Starting again empties the alarm list, so the check below sees nothing but this second run.
    start(DaxIdArriAlexa, GRV4_VideoFormat_1920x1080i_2997, true);
    atcPass(a);
    EXPECT_TRUE(alarmsRaised.empty());
}

TEST_F(GeneratorTest, CanonC300AddsVfrEntriesAfterTheFirstPacket)
{
    // VFR is not forced here: for this camera the entries appear from the rate in the packets
    // alone.
    start(DaxIdCanonC300, GRV4_VideoFormat_1920x1080i_2997);
    Atc a {1};
    a.bg[3] = 2;
    a.bg[2] = 4;
    // The first packet changes the rate from none to code 1. That pass announces the change but
    // adds no per-frame entry.
    EXPECT_TRUE(atcPass(a).valueFor(DaxId(DaxIdVFRFrameRate)).isNull());
    EXPECT_EQ(rateChanges, std::vector<int>({1}));
    // Flags 0 (resynchronise), 1, 1: the third frame is a valid first field.
    const int flags[] = {0, 1, 1};
    const DaxMetadataHash* last = nullptr;
    DaxMetadataHash meta;
    // bg[0] carries the frame flags. The 0 brings the tracker into step, the first 1 is an
    // ordinary frame and the second 1 completes the first field, the same sequence that the
    // FrameFlags test checks directly on the tracker.
    for (int f : flags) {
        a.bg[0] = uint8_t(f);
        meta = atcPass(a);
        last = &meta;
        EXPECT_EQ(meta.valueFor(DaxId(DaxIdVFRFrameRate)), QVariant(1));
    }
    EXPECT_EQ(last->valueFor(DaxId(DaxIdValidFirstField)), QVariant(1));
    EXPECT_TRUE(atcPass({0}).valueFor(DaxId(DaxIdVFRFrameRate)).isNull()); // LTC packets are not the C300's
}

TEST_F(GeneratorTest, PanasonicAF100RecordFlagAndSecondTimecode)
{
    start(DaxIdPanasonicAF100, GRV4_VideoFormat_1280x720p_5994);
    Atc vitc1 {1};
    vitc1.bg[3] = 2;
    vitc1.bg[2] = 4; // 24 fps on 720p59.94: code 1
    // Sends the rate once beforehand, so that the next pass already has a known rate and yields
    // per-frame entries.
    atcPass(vitc1);
    // One group carries two things: bit 2 is the record flag and the low bits are the frame flags.
    // 0x04 is therefore recording with flags 0, and 0x01 further down is stopped with flags 1,
    // which is no repeat.
    vitc1.bg[0] = 0x04; // recording, frame flags 0 (repeat on 720)
    DaxMetadataHash meta = atcPass(vitc1);
    EXPECT_EQ(meta.valueFor(DaxId(DaxIdCameraIsRecording)), QVariant(true));
    EXPECT_EQ(meta.valueFor(DaxId(DaxIdInvalidFrame)), QVariant(4));
    vitc1.bg[0] = 0x01;
    meta = atcPass(vitc1);
    EXPECT_EQ(meta.valueFor(DaxId(DaxIdCameraIsRecording)), QVariant(false));
    EXPECT_FALSE(meta.contains(DaxId(DaxIdInvalidFrame)));

    // This packet has all its binary groups at zero, so the rate code 1 expected below can only be
    // the one kept from the earlier type 1 packets.
    meta = atcPass({2});
    EXPECT_TRUE(meta.contains(DaxId(DaxIdInvalidFrame)));
    EXPECT_EQ(meta.valueFor(DaxId(DaxIdVFRFrameRate)), QVariant(1));
}

TEST_F(GeneratorTest, GeneralVfrMarksRepeatedCameraFrames)
{
    start(DaxIdArriAlexa, GRV4_VideoFormat_1280x720p_5994, true);
    Atc a {0};
    a.bg[3] = 2;
    a.bg[2] = 4;
    atcPass(a); // rate change: nothing per frame
    // Groups 0 and 4 both differ from the packet before, so this pass counts as a new camera
    // frame. The pass after it sends exactly the same packet again.
    a.bg[0] = 1;
    a.bg[4] = 7;
    DaxMetadataHash meta = atcPass(a);
    EXPECT_FALSE(meta.contains(DaxId(DaxIdInvalidFrame)));
    EXPECT_EQ(meta.valueFor(DaxId(DaxIdVFRFrameRate)), QVariant(1));
    meta = atcPass(a); // same camera counter: a repeat
    EXPECT_TRUE(meta.contains(DaxId(DaxIdInvalidFrame)));

    // 30 fps on 59.94 (code 4) watches the ATC frame number instead.
    start(DaxIdArriAlexa, GRV4_VideoFormat_1280x720p_5994, true);
    a.bg[2] = 0;
    a.bg[3] = 3;
    atcPass(a);
    // The binary groups stay as they are from here on, so the frame number alone decides: 12 to 5
    // is new, 5 again is a repeat, and 6 is new once more.
    a.f = 5;
    EXPECT_FALSE(atcPass(a).contains(DaxId(DaxIdInvalidFrame)));
    EXPECT_TRUE(atcPass(a).contains(DaxId(DaxIdInvalidFrame)));
    a.f = 6;
    EXPECT_EQ(atcPass(a).valueFor(DaxId(DaxIdVFRFrameRate)), QVariant(4));
}

// A fixture for its log: the tracker logs, and the log's writer thread must start with the test, not at exit.
class ReverseTelecine : public BoardTest
{
};

TEST_F(ReverseTelecine, FrameFlags)
{
    MetadataGenerator::CReverseTelecine rt;
    ASSERT_TRUE(rt.SetPattern(1));
    // Pattern 2 is refused, although vfrCode can return 2. Pattern 1 is then set again so that the
    // checks below start from a known state.
    EXPECT_FALSE(rt.SetPattern(2));
    rt.SetPattern(1);
    // Unsynchronised: every value but 0 is a repeat.
    for (int f : {1, 2, 3})
        EXPECT_EQ(rt.Check1080FrameFlags(uint8_t(f)), DaxId(DaxIdInvalidFrame));
    // Starts with the 0 that synchronises the tracker. After that the meaning of a value depends
    // on its place: 1 comes up three times here and is a normal frame, a valid first field and a
    // valid second field in turn.
    const int flags[] = {0, 1, 1, 2, 1};
    const int expected[]
        = {DaxIdNormal, DaxIdNormal, DaxIdValidFirstField, DaxIdNormal, DaxIdValidSecondField};
    // Setting the upper four bits shows that the tracker ignores them: 0xF1 has to give the same
    // answer as 1.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rt.Check1080FrameFlags(uint8_t(flags[i] | 0xF0)), DaxId(expected[i])) << i;
    // For 720 the low two bits count: 4 has them at 0 and is a repeat, 2 does not and is a normal
    // frame.
    EXPECT_EQ(MetadataGenerator::CReverseTelecine::Check720FrameFlags(4), DaxId(DaxIdInvalidFrame));
    EXPECT_EQ(MetadataGenerator::CReverseTelecine::Check720FrameFlags(2), DaxId(DaxIdNormal));

    MetadataGenerator::CReverseTelecine cadence;
    cadence.SetPattern(3);
    // With pattern 3 the counter values 0 and 1 are new frames and 2 is a repeat. After 2 the next
    // value in step would be 3, so the 4 below breaks the sequence.
    EXPECT_EQ(cadence.CheckFrameCadence(0), DaxId(DaxIdNormal));
    EXPECT_EQ(cadence.CheckFrameCadence(1), DaxId(DaxIdNormal));
    EXPECT_EQ(cadence.CheckFrameCadence(2), DaxId(DaxIdInvalidFrame));
    EXPECT_EQ(cadence.CheckFrameCadence(4), DaxId(DaxIdInvalidFrame)); // out of step
    EXPECT_EQ(cadence.CheckFrameCadence(9), DaxId(DaxIdNormal)); // unknown
}

// ---- frame-status packets

TEST_F(GeneratorTest, CanonC500InvalidFrame)
{
    start(DaxIdCanonC500, GRV4_VideoFormat_1920x1080i_2997);
    const DaxMetadataHash meta = pass({statusPacket(0x51, 1)});
    EXPECT_EQ(meta.valueFor(DaxId(DaxIdInvalidFrame)), QVariant(true));
    EXPECT_EQ(meta.valueFor(DaxId(DaxIdCameraIsRecording)), QVariant(true));
    EXPECT_EQ(meta.valueFor(DaxId(DaxIdC500IsRecording)), QVariant(true));

    start(DaxIdArriAlexa, GRV4_VideoFormat_1920x1080i_2997);
    // The same kind of status packet with another camera selected: the C500 recording entry is
    // still written, but no invalid-frame mark.
    const DaxMetadataHash alexa = pass({statusPacket(0x51, 3), statusPacket(0x4D, 1)});
    EXPECT_FALSE(alexa.contains(DaxId(DaxIdInvalidFrame)));
    EXPECT_EQ(alexa.valueFor(DaxId(DaxIdC500IsRecording)), QVariant(true));
    EXPECT_EQ(alexa.valueFor(DaxId(DaxIdCameraIsRecording)), QVariant(true));
}

// ---- RED

struct RedCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // The Basic case shows the layout. In half A, digits 1, 0, 0 give magazine 001, month 1 and
    // day 1 give 0101, and reel 0 gives A. In half B, digits 2, 0, 0 give clip 002, position 0
    // gives C, and wildcards 0 and 1 give A and B: A001_C002_0101AB.
    Groups a, b;
    const char* clip; // nullptr: refused
    // The reason expected in the log when the name is refused; nullptr in the rows that yield a
    // clip.
    const char* log;
};

// Half A: [1..3] magazine digits (units first), [4] bit 3 reel +16 / bit 2 day +16, [5] month, [6] day,
// [7] reel. Half B: [1..3] clip digits, [4] bit 0 set (half B) and camera position in bits 2-3, [5] wildcard
// high bits, [6] wildcard 2, [7] wildcard 1.
const RedCase kRedCases[] = {
    {"Basic", {0, 1, 0, 0, 0, 1, 1, 0}, {0, 2, 0, 0, 1, 0, 1, 0}, "A001_C002_0101AB", nullptr},
    {"Magazine999", {0, 9, 9, 9, 0, 11, 15, 2}, {0, 9, 9, 9, 1 | 4, 0, 0, 0}, "C999_L999_1115AA", nullptr},
    {"Date1231", {0, 1, 0, 0, 4, 12, 15, 25}, {0, 1, 0, 0, 1 | 8, 0, 0, 0}, "Z001_R001_1231AA", nullptr},
    {"Date1232", {0, 1, 0, 0, 0, 12, 32, 0}, {0, 1, 0, 0, 1, 0, 0, 0}, nullptr,
        "Camera date is out of range"},
    {"Month13", {0, 1, 0, 0, 0, 13, 1, 0}, {0, 1, 0, 0, 1, 0, 0, 0}, nullptr, "Camera date is out of range"},
    {"Wildcard26", {0, 1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1, 0, 0, 26}, "A001_C001_01010A", nullptr},
    {"ReelAboveZ", {0, 1, 0, 0, 8, 1, 1, 10}, {0, 1, 0, 0, 1, 0, 0, 0}, nullptr, "Alphabet exceeds 'Z'"},
    {"ReelFullByte", {0, 1, 0, 0, 0, 1, 1, 0xEF}, {0, 1, 0, 0, 1, 0, 0, 0}, nullptr, "Alphabet exceeds 'Z'"},
    {"MagazineDigit", {0, 10, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1, 0, 0, 0}, nullptr,
        "Magazine Number exceeds 999"},
    {"ClipDigit", {0, 1, 0, 0, 0, 1, 1, 0}, {0, 0, 0, 12, 1, 0, 0, 0}, nullptr, "Clip Number exceeds 999"},
    {"Position3", {0, 1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1 | 12, 0, 0, 0}, nullptr,
        "Invalid camera position"},
    {"Wildcard36", {0, 1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1, 0, 0, 36}, nullptr,
        "Wildcard 1 is out of range"},
    {"Wildcard2High", {0, 1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1, 3, 0, 0}, nullptr,
        "Wildcard 2 is out of range"},
    {"NoHalfB", {0, 1, 0, 0, 0, 1, 1, 0}, {}, nullptr, "Metadata Indicator equals zero"},
};

class RedName : public BoardTest, public testing::WithParamInterface<RedCase>
{
};

// Ranges are tested at their edges. Day 15 with the +16 bit is 31 and passes, 32 is refused; reel
// 10 with its +16 bit is 26, one past Z at 25. A magazine digit of 10 is refused although the
// number would be far below 999, so each digit has to be within 0 to 9.
TEST_P(RedName, ParsesOrRefuses)
{
    const RedCase& c = GetParam();
    RedCameraMetadata red;
    red.SetDBB(c.a);
    // Bit 0 of group 4 marks half B. A row without it hands over half A alone, which must be
    // refused because the name needs both halves.
    if (c.b[4] & 1)
        red.SetDBB(c.b);
    QString name;
    const bool ok = red.Parse(DaxId(DaxIdRedOne24), name);
    if (c.clip) {
        ASSERT_TRUE(ok);
        EXPECT_EQ(name, QString::fromLatin1(c.clip));
        // The parsed name also stays in the object, where it can be fetched later without parsing
        // again.
        EXPECT_EQ(red.GetCurrentClipName(), name);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_TRUE(logged(QString::fromLatin1(c.log)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RedName, testing::ValuesIn(kRedCases),
    [](const testing::TestParamInfo<RedCase>& info) { return std::string(info.param.name); });

TEST(RedCamera, WildcardsAndGeometry)
{
    char c = 0;
    // The two cameras order the wildcard characters differently. For the RED One, 0 to 25 are
    // letters, so 26 is '0'; for the Epic the digits come first, so 10 is 'A' and 35 is 'Z'. Both
    // scales end at 35.
    EXPECT_TRUE(RedCameraMetadata::EnforceWildcardRange(c, 26, DaxId(DaxIdRedOne24)));
    EXPECT_EQ(c, '0');
    EXPECT_TRUE(RedCameraMetadata::EnforceWildcardRange(c, 10, DaxId(DaxIdRedEpic)));
    EXPECT_EQ(c, 'A');
    EXPECT_TRUE(RedCameraMetadata::EnforceWildcardRange(c, 35, DaxId(DaxIdRedEpic)));
    EXPECT_EQ(c, 'Z');
    EXPECT_FALSE(RedCameraMetadata::EnforceWildcardRange(c, 36, DaxId(DaxIdRedEpic)));
    EXPECT_TRUE(RedCameraMetadata::IsREDGeometry(4096, 2048));
    EXPECT_TRUE(RedCameraMetadata::IsREDGeometry(4096, 2304));
    // 4000 by 2000 has the same 2:1 shape as the accepted 4096 by 2048, so the aspect ratio alone
    // does not make a RED geometry.
    EXPECT_FALSE(RedCameraMetadata::IsREDGeometry(4000, 2000));
    EXPECT_FALSE(RedCameraMetadata::IsREDGeometry(2048, 1080));
}

TEST_F(GeneratorTest, RedRecordingNamesTheClipOnce)
{
    start(DaxIdRedOne24, GRV4_VideoFormat_1920x1080i_2997);
    Atc halfA {2};
    halfA.bg = {8 | 4, 2, 0, 0, 0, 3, 4, 1}; // recording, valid frame; reel B, magazine 002, 03/04
    Atc halfB {2};
    halfB.bg = {8 | 4, 7, 0, 0, 1, 0, 0, 0}; // clip 007, position C
    DaxMetadataHash meta = atcPass(halfA);
    EXPECT_EQ(meta.valueFor(DaxId(DaxIdCameraIsRecording)), QVariant(true));
    EXPECT_FALSE(meta.contains(DaxId(DaxIdCameraClipName))); // half B not seen yet
    // The rate is known from the first half already and does not wait for the clip name.
    EXPECT_EQ(meta.valueFor(DaxId(DaxIdVFRFrameRate)), QVariant(1));
    EXPECT_EQ(rateChanges, std::vector<int>({1}));

    DaxFrame frame;
    // Both packets belong to one frame: type 1 brings the camera timecode and type 2 the missing
    // half B. Half A was kept from the pass before, so the name can now be put together.
    Received received({atcPacket({1, 1, 0, 0, 0}), atcPacket(halfB)});
    generator.HandlePackets(received.list, frame);
    // The generator adds the .mov ending; the name that RedCameraMetadata parses has none.
    EXPECT_EQ(
        frame.meta().valueFor(DaxId(DaxIdCameraClipName)), QVariant(QStringLiteral("B002_C007_0304AA.mov")));
    EXPECT_EQ(timecodeOf(frame.meta(), DaxIdCameraTimecode).toString(), QStringLiteral("01:00:00:00"));
    EXPECT_FALSE(frame.meta().contains(DaxId(DaxIdInvalidFrame)));

    halfA.bg[0] = 0; // stopped, repeated frame
    meta = atcPass(halfA);
    EXPECT_EQ(meta.valueFor(DaxId(DaxIdCameraIsRecording)), QVariant(false));
    EXPECT_EQ(meta.valueFor(DaxId(DaxIdInvalidFrame)), QVariant(true));
    EXPECT_FALSE(meta.contains(DaxId(DaxIdCameraClipName)));
    // Three passes with the same rate announce it once.
    EXPECT_EQ(rateChanges.size(), 1u);
}

// ---- on the simulated board

TEST_F(GeneratorTest, CapturedFramesCarryTimecodeAndCameraState)
{
    // The signals are put on the simulated board before the device is opened. This test takes the
    // whole capture path, unlike the ones above, which hand their packets straight to
    // HandlePackets.
    grv4sim::SdiInputSignal sdi;
    sdi.present = sdi.valid = true;
    sdi.format = GRV4_VideoFormat_1920x1080i_2997;
    board().setSdiInput(0, sdi);
    grv4sim::TimecodeSignal rp188;
    rp188.present = true;
    rp188.start = {1, 0, 0, 0};
    board().setRp188(rp188);
    board().setAncScript([](uint64_t) { return std::vector<grv4sim::AncPacket> {{9, 0x52, 0x4D, {1}}}; });

    tavintest::SetupSpec spec;
    DaxVideoDeviceSetup setup = tavintest::makeSetup(spec);
    setup.setCameraInput(DaxId(DaxIdArriAlexa));
    ASSERT_TRUE(device.open(0, setup, DaxVideoState()));
    // Has to follow open(), because Initialize sets the extraction mode on the board's extractor,
    // as the next line checks.
    generator.Initialize(&device);
    EXPECT_EQ(board().setting("ancExtractor", "SetExtractionMode"), "1");

    board().tick(3);
    DaxFrame frame;
    generator.ParseAncillaryPackets(&device, frame);
    EXPECT_TRUE(timecodeOf(frame.meta(), DaxIdRP188_LTC1).isValid());
    // Checks the hour alone, which does not depend on how many frames have gone by since the start
    // at 01:00:00:00.
    EXPECT_EQ(timecodeOf(frame.meta(), DaxIdRP188_LTC1).hour(), 1);
    EXPECT_EQ(frame.meta().valueFor(DaxId(DaxIdCameraIsRecording)), QVariant(true));
}

TEST_F(GeneratorTest, RawInputsUseAnalogExtraction)
{
    tavintest::SetupSpec spec;
    device.setup = tavintest::makeSetup(spec);
    for (int input : {DaxIdSDI1_Raw, DaxIdDualLink2_Raw, DaxIdQuadLink1_Raw}) {
        ASSERT_TRUE(device.open(0, device.setup, DaxVideoState()));
        // Set after open() and before Initialize, which chooses the extraction mode from it. The
        // quad-link raw input is the exception that keeps mode 1.
        device.setup.setVideoInputSource(DaxId(input));
        generator.Initialize(&device);
        EXPECT_EQ(
            board().setting("ancExtractor", "SetExtractionMode"), input == DaxIdQuadLink1_Raw ? "1" : "0")
            << input;
        // Closed in every round, so that the next open() starts with a fresh device.
        device.close();
    }
}

TEST_F(GeneratorTest, PlayedFramesWriteTheirTimecode)
{
    tavintest::SetupSpec spec;
    spec.mode = DaxVideoDeviceSetup::Playback;
    ASSERT_TRUE(device.open(0, tavintest::makeSetup(spec), DaxVideoState()));
    ASSERT_NE(device.timecodeWritetrk, nullptr);
    // Forgets what open() put in the journal, so that the count below covers the two WriteLTC
    // calls alone.
    board().clearJournal();
    DaxFrame frame;
    frame.meta().insert(
        DaxId(DaxIdTimecode), QVariant::fromValue(DaxTimecode(2, 3, 4, 5, 30, DaxTimecode::Valid)));
    generator.WriteLTC(&device, frame);
    generator.WriteLTC(&device, DaxFrame()); // no timecode: still one write
    int writes = 0;
    // Adds 1 for a line that names both the write track and a transfer; other calls on the track
    // do not count.
    for (const std::string& line : board().journalLines())
        writes += line.find("TimeCodeWriteTrack") != std::string::npos
            && line.find("Transfer") != std::string::npos;
    EXPECT_EQ(writes, 2);
}

// ---- operations kept for debugging

// The input's LTC read from the timecode track: only when the track says a frame waits, logged when the
// transfer fails.
TEST_F(GeneratorTest, ReadLtcTakesTheRunningLtcOfTheCapturedFrame)
{
    board().setSdiInput(0, tavintest::signal(GRV4_VideoFormat_1920x1080i_2997));
    board().setLtc({true, grv4sim::Timecode {2, 0, 0, 0}});
    DaxVideoDeviceSetup setup = tavintest::makeSetup({});
    setup.setTimecodeInputSource(DaxId(DaxIdLTC1));
    ASSERT_TRUE(device.open(0, setup, DaxVideoState()));
    ASSERT_NE(device.timecodeReadtrk, nullptr);

    DaxFrame frame;
    generator.ReadLTC(&device, frame); // nothing captured yet
    EXPECT_FALSE(frame.meta().contains(DaxId(DaxIdLTC1)));

    board().tick(2);
    generator.ReadLTC(&device, frame);
    // The signal starts at 02:00:00:00, so after two ticks the latest frame carries 01. The 29.97
    // input is reported below with its nominal rate of 30.
    EXPECT_EQ(timecodeOf(frame.meta(), DaxIdLTC1).toString(), QStringLiteral("02:00:00:01"));
    EXPECT_EQ(timecodeOf(frame.meta(), DaxIdLTC1).fps(), 30);

    // Makes one transfer fail with -4. The frame must then stay without an entry instead of taking
    // over the previous timecode.
    board().injectFailure("TimeCodeReadTrack.Transfer", -4, 1);
    DaxFrame failed;
    generator.ReadLTC(&device, failed);
    EXPECT_FALSE(failed.meta().contains(DaxId(DaxIdLTC1)));
    EXPECT_TRUE(logged(QStringLiteral("Transfer Error:-4")));
}

TEST_F(GeneratorTest, TimecodeRegistersDecodeAsBcd)
{
    board().setSdiInput(0, tavintest::signal(GRV4_VideoFormat_1920x1080i_2997));
    // The digits are chosen so that a BCD value read as plain binary would show: hour 23 is stored
    // as 0x23, which would come out as 35.
    board().setRp188({true, grv4sim::Timecode {23, 59, 58, 29}});
    board().setLtc({true, grv4sim::Timecode {10, 11, 12, 13}});
    ASSERT_TRUE(device.open(0, tavintest::makeSetup({}), DaxVideoState()));
    const DaxMetadataHash registers = generator.ReadAncillaryTimecodeRegisters(&device);
    // The RP188 and LTC signals run at different times, so an exchange of the two registers would
    // be noticed.
    EXPECT_EQ(timecodeOf(registers, DaxIdRP188_VITC1).toString(), QStringLiteral("23:59:58:29"));
    EXPECT_EQ(timecodeOf(registers, DaxIdLTC1).toString(), QStringLiteral("10:11:12:13"));

    board().unplug(0); // the extractor has no timecode without its input
    EXPECT_FALSE(generator.ReadAncillaryTimecodeRegisters(&device).contains(DaxId(DaxIdRP188_VITC1)));
}

// The board's view of one ATC packet the inserter put out.
struct InsertedAtc
{
    QString timecode;
    // Stays at -1 when the packet does not parse as ATC timecode, so that it cannot be mistaken
    // for type 0.
    int payloadType = -1;
};

// Rebuilds the packet from the raw bytes on the board and sends it through the parser, so the
// result shows what a receiver would read and not what the generator meant to send.
InsertedAtc insertedAtc(const grv4sim::AncPacket& packet)
{
    GRV4AncillaryData data(packet.did, packet.sdid);
    data.SetLocation(GRV4AncillaryLocation(0, 1, 1, packet.line));
    data.SetPayload(packet.data.data(), unsigned(packet.data.size()));
    Received received({data});
    InsertedAtc out;
    // The pointer refers to a packet held by the local list, so digits and payload type are copied
    // into the result before the function returns.
    auto* atc = received.list.GetAncillaryDataList().empty()
        ? nullptr
        : dynamic_cast<const GRV4AncillaryData_Timecode_ATC*>(received.list.GetAncillaryDataList().front());
    if (!atc)
        return out;
    uint8_t ht = 0, hu = 0, mt = 0, mu = 0, st = 0, su = 0, ft = 0, fu = 0;
    atc->GetTimeDigits(ht, hu, mt, mu, st, su, ft, fu);
    out.timecode = QString::asprintf("%d%d:%d%d:%d%d:%d%d", ht, hu, mt, mu, st, su, ft, fu);
    atc->GetDBB1PayloadType(out.payloadType);
    return out;
}

TEST_F(GeneratorTest, PlayedTimecodeReachesTheAncillaryInserter)
{
    tavintest::SetupSpec spec;
    spec.mode = DaxVideoDeviceSetup::Playback;
    ASSERT_TRUE(device.open(0, tavintest::makeSetup(spec), DaxVideoState()));
    DaxFrame frame;
    frame.meta().insert(
        DaxId(DaxIdTimecode), QVariant::fromValue(DaxTimecode(2, 3, 4, 5, 30, DaxTimecode::Valid)));
    generator.AddAncillaryPackets(&device, frame); // the device builds no inserter track: nothing happens
    EXPECT_EQ(device.ancInsertertrk, nullptr);

    // The test builds the track itself and adds it to the sequencer before the sequencer starts.
    auto* inserter = new GRV4AncInserterTrack;
    ASSERT_EQ(inserter->Initialize(device.dev), 1);
    ASSERT_EQ(device.seq->AddTrack(inserter), 1);
    device.ancInsertertrk = inserter; // the board object deletes it at close
    generator.AddAncillaryPackets(&device, frame);
    // Both transfers are queued before the start, and the two ticks that follow put out one each,
    // in this order.
    generator.AddAncillaryPackets(&device, DaxFrame()); // no timecode: 00:00:00:00
    ASSERT_EQ(device.seq->Start(), 1);
    board().tick(2);
    const std::vector<grv4sim::InsertedAncillary> inserted = board().insertedAncillary();
    ASSERT_EQ(inserted.size(), 2u);
    const char* expected[] = {"02:03:04:05", "00:00:00:00"};
    for (int i = 0; i < 2; ++i) {
        // Stops the test if the packet is missing, since the lines below index it.
        ASSERT_EQ(inserted[i].packets.size(), 1u);
        EXPECT_EQ(inserted[i].packets[0].line, 9);
        const InsertedAtc atc = insertedAtc(inserted[i].packets[0]);
        EXPECT_EQ(atc.timecode, QLatin1String(expected[i]));
        EXPECT_EQ(atc.payloadType, 1); // VITC1
    }

    board().injectFailure("AncInserterTrack.Transfer", -4, 1);
    generator.AddAncillaryPackets(&device, frame);
    EXPECT_TRUE(logged(QStringLiteral("Unable to transfer the ancillary insertion data")));
}

TEST(AncillaryDump, EveryThirtiethCallPrintsTheBytesSixteenToALine)
{
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = uint8_t(i);
    // Byte 17 is the marked value. It comes in the middle of the second row, so its line break
    // cannot be confused with the one after sixteen bytes.
    bytes[17] = 0xFF;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 30; ++i)
        MetadataGenerator::PrintAncillaryData(bytes, sizeof bytes);
    const std::string out = testing::internal::GetCapturedStdout();
    // One call in thirty prints, whichever it was in the process's count; 0xFF starts a line.
    EXPECT_EQ(out,
        "\nAncillaryData Size:20\n"
        "00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f \n"
        "10 \nFF 12 13 ");
}

} // namespace

int main(int argc, char** argv)
{
    // Created before any test runs and kept until they are done, since Qt expects the application
    // object to exist first.
    QCoreApplication app(argc, argv);
    // Takes Google Test's own options out of argc and argv, so it must come before RUN_ALL_TESTS
    // for filters and the like to work.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
