// Decoding one reading of the SDI inputs and of the reference, against scripted inputs of the simulated board.
#include "inputconfig.h"
#include "inputdetector.h"

#include "daxlog.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <string>
#include <vector>

namespace {

using grv4sim::SdiInputSignal;

// Builds a present and valid signal, so a row needs only a format to get single-link YCbCr. It
// leaves vpidValid at the struct's default, because script() overwrites that field for each input
// it sets.
SdiInputSignal signalOf(GRV4VideoFormat format, GRV4TransportMap map = GRV4_TransportMap_SingleLink, bool rgb = false)
{
    SdiInputSignal signal;
    signal.present = true;
    signal.valid = true;
    signal.format = format;
    signal.map = map;
    signal.rgb = rgb;
    return signal;
}

// Rows fill this struct by position, so the field order is part of the table: inserting or moving
// a field shifts the expectations of the rows. The fields after activeInputs have defaults, so a
// row may stop early. The dual-link row on one input ends at {false, 1}, for example, and thereby
// expects recInhibit 0.
struct InputCase
{
    std::string name;
    int videoInputSource;
    std::vector<SdiInputSignal> inputs;  // SDI inputs 1.. in order; absent ones carry nothing
    // Expected
    bool valid;
    int activeInputs;
    // Expected source, which is the last input of the group that was combined: a single link on
    // input 1 gives SDI1, a pair gives SDI2, four single links give SDI4. Four dual links count as
    // two inputs and give SDI2 again.
    int inputSource = 0;
    int transport = 0;
    int width = 0;
    int height = 0;
    int rateNum = 0;
    int rateDen = 0;
    int dataType = 0;
    DaxImageDesc::ScanMode scanMode = DaxImageDesc::Progressive;
    DaxImageDesc::FieldDominance dominance = DaxImageDesc::NoDominance;
    // Zero means recording is allowed. The test compares this before it leaves for invalid rows,
    // so a row for an empty input has to spell out the zeros in between to reach it.
    int recInhibit = 0;
    bool vpidValid = true;  // applied to every scripted input
};

// Lets gtest print a row by its name in failure messages; without it the parameter would be dumped
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const InputCase& c)
{
    return out << c.name;
}

class InputDecoding : public ::testing::Test
{
protected:
    // Tests reach the simulated board through one global function, so inputs, settings and
    // injected failures of one test would carry over into the next. Resetting on both sides also
    // shields tests of other fixtures that run afterwards.
    void SetUp() override { grv4sim::board().reset(); }
    void TearDown() override { grv4sim::board().reset(); }

    // Puts the list on the board from input 1 upwards: element i goes to board index i, which is
    // SDI input i + 1. Inputs past the end of the list are not touched and stay as the reset left
    // them, so a one-element list leaves inputs 2 to 4 without a signal.
    static void script(const std::vector<SdiInputSignal>& inputs, bool vpidValid = true)
    {
        for (int i = 0; i < static_cast<int>(inputs.size()); ++i) {
            // A copy, since the table rows are const and the payload id flag is changed per test.
            SdiInputSignal signal = inputs[i];
            signal.vpidValid = vpidValid;
            grv4sim::board().setSdiInput(i, signal);
        }
    }

    // Everything but the video input source stays at the defaults: no conversion, no forced
    // segmented frames, no camera. The table rows therefore test the choice of source by itself.
    static DaxVideoDeviceSetup setupOf(int videoInputSource)
    {
        DaxVideoDeviceSetup setup;
        setup.setVideoInputSource(videoInputSource);
        return setup;
    }
};

// Joins the board fixture with the row parameter, so table tests get the same reset and the same
// script() as the plain ones.
class InputDecodingTable : public InputDecoding, public ::testing::WithParamInterface<InputCase>
{
};

// The interlaced and the progressive 29.97 format are both expected as 30000/1001, so a rate here
// counts frames and not fields. The doubling and halving rules start from that figure.
constexpr GRV4VideoFormat k1080i2997 = GRV4_VideoFormat_1920x1080i_2997;
constexpr GRV4VideoFormat k1080p2997 = GRV4_VideoFormat_1920x1080p_2997;
constexpr GRV4VideoFormat k1080p25 = GRV4_VideoFormat_1920x1080p_2500;
constexpr GRV4VideoFormat k1080p5994 = GRV4_VideoFormat_1920x1080p_5994;
constexpr GRV4VideoFormat k2kp25 = GRV4_VideoFormat_2048x1080p_2500;
constexpr GRV4VideoFormat k2kp2997 = GRV4_VideoFormat_2048x1080p_2997;

// Stands for an unconnected input, and as a filler it moves a later signal to its place:
// {kNothing, kNothing, signal} puts the signal on SDI3. It has to stay above the table, which
// copies it during static initialization in the order of definition.
const SdiInputSignal kNothing;

// clang-format off
const InputCase kInputCases[] = {
    {"SingleLink1080iOnSDI1YCbCr", DaxIdSDI1_YCbCr, {signalOf(k1080i2997)},
     true, 1, DaxIdSDI1, DaxIdSDI_HD, 1920, 1080, 30000, 1001, DaxIdYCbCr10, DaxImageDesc::Interlaced,
     DaxImageDesc::FieldOrder1},
    {"NoValidInputIsNoInput", DaxIdSDI1, {kNothing},
     false, 0, 0, 0, 0, 0, 0, 0, 0, DaxImageDesc::Progressive, DaxImageDesc::NoDominance,
     DaxIdRecordInhibitNoInput},
    {"PresentButNotValidIsNoInput", DaxIdSDI1, {[] { SdiInputSignal s = signalOf(k1080p25); s.valid = false; return s; }()},
     false, 0, 0, 0, 0, 0, 0, 0, 0, DaxImageDesc::Progressive, DaxImageDesc::NoDominance,
     DaxIdRecordInhibitNoInput},
    {"OtherSourceScansInput1Only", DaxIdSDI3, {signalOf(k1080p25), signalOf(k1080p25), signalOf(k1080p25)},
     true, 1, DaxIdSDI1, DaxIdSDI_HD, 1920, 1080, 25000, 1000, DaxIdYCbCr10},
    {"OtherSourceWithInput1EmptyIsNoInput", DaxIdSDI3, {kNothing, kNothing, signalOf(k1080p25)},
     false, 0, 0, 0, 0, 0, 0, 0, 0, DaxImageDesc::Progressive, DaxImageDesc::NoDominance,
     DaxIdRecordInhibitNoInput},
    {"DualLinkTransportOnOneInputIsInvalid", DaxIdSDI1, {signalOf(k1080p5994, GRV4_TransportMap_DualLink_HighRate)},
     false, 1},
    // Rule 4: a pair of single links, interlaced YCbCr: a high-rate progressive picture.
    {"PairOfInterlacedLinksDoublesTheRate", DaxIdDualLink1_YCbCr, {signalOf(k1080i2997), signalOf(k1080i2997)},
     true, 2, DaxIdSDI2, DaxIdSDI_DualLinkHD, 1920, 1080, 60000, 1001, DaxIdYCbCr10},
    {"PairOfProgressiveLinksIsRGB", DaxIdDualLink1_YCbCr, {signalOf(k1080p2997), signalOf(k1080p2997)},
     true, 2, DaxIdSDI2, DaxIdSDI_DualLinkHD, 1920, 1080, 30000, 1001, DaxIdRGB10},
    {"PairOfInterlacedLinksInRGBModeIsRGB", DaxIdDualLink1_RGB, {signalOf(k1080i2997), signalOf(k1080i2997)},
     true, 2, DaxIdSDI2, DaxIdSDI_DualLinkHD, 1920, 1080, 30000, 1001, DaxIdRGB10, DaxImageDesc::ProgressiveSegmented,
     DaxImageDesc::FieldOrder1},
    {"SecondInputDiffersScansOne", DaxIdDualLink1_YCbCr, {signalOf(k1080p2997), signalOf(k1080p25)},
     true, 1, DaxIdSDI1, DaxIdSDI_HD, 1920, 1080, 30000, 1001, DaxIdYCbCr10},
    {"SecondInputOtherColourScansOne", DaxIdDualLink1_YCbCr, {signalOf(k1080p2997), signalOf(k1080p2997, GRV4_TransportMap_SingleLink, true)},
     true, 1, DaxIdSDI1, DaxIdSDI_HD, 1920, 1080, 30000, 1001, DaxIdYCbCr10},
    // Rules 2 and 3: dual-link transport.
    {"DualLinkPairIsOneLink", DaxIdDualLink1_YCbCr,
     {signalOf(k1080p5994, GRV4_TransportMap_DualLink_HighRate), signalOf(k1080p5994, GRV4_TransportMap_DualLink_HighRate)},
     true, 2, DaxIdSDI2, DaxIdSDI_DualLinkHD, 1920, 1080, 60000, 1001, DaxIdYCbCr10},
    {"FourDualLinksAreTwoInputs", DaxIdQuadLink1_YCbCr,
     {signalOf(k1080p5994, GRV4_TransportMap_DualLink_HighRate), signalOf(k1080p5994, GRV4_TransportMap_DualLink_HighRate),
      signalOf(k1080p5994, GRV4_TransportMap_DualLink_HighRate), signalOf(k1080p5994, GRV4_TransportMap_DualLink_HighRate)},
     true, 4, DaxIdSDI2, DaxIdSDI_DualLinkHD, 1920, 1080, 60000, 1001, DaxIdYCbCr10},
    // Rule 5: 3G level B RGB without a valid payload id reports twice its rate.
    {"ThreeGbRGBWithoutVpidHalvesTheRate", DaxIdDualLink1_RGB, {signalOf(k1080p5994, GRV4_TransportMap_3Gb_HighRate)},
     true, 1, DaxIdSDI1, DaxIdSDI_3Gb, 1920, 1080, 30000, 1001, DaxIdRGB10, DaxImageDesc::Progressive,
     DaxImageDesc::NoDominance, 0, false},
    {"ThreeGbRGBWithVpidKeepsTheRate", DaxIdDualLink1_RGB, {signalOf(k1080p5994, GRV4_TransportMap_3Gb_HighRate)},
     true, 1, DaxIdSDI1, DaxIdSDI_3Gb, 1920, 1080, 60000, 1001, DaxIdYCbCr10},
    // ... and on two links the size rule c doubles it back.
    {"ThreeGbRGBPairWithoutVpid", DaxIdDualLink1_RGB,
     {signalOf(k1080p5994, GRV4_TransportMap_3Gb_HighRate), signalOf(k1080p5994, GRV4_TransportMap_3Gb_HighRate)},
     true, 2, DaxIdSDI2, DaxIdSDI_3Gb, 1920, 1080, 60000, 1001, DaxIdRGB10, DaxImageDesc::Progressive,
     DaxImageDesc::NoDominance, 0, false},
    // Size rules.
    {"RawOneLinkDoublesTheSize", DaxIdSDI1_Raw, {signalOf(k2kp25, GRV4_TransportMap_SingleLink, true)},
     true, 1, DaxIdSDI1, DaxIdSDI_HD, 4096, 2160, 25000, 1000, DaxIdRGB10},
    {"RawOneLinkYCbCrKeepsTheSize", DaxIdSDI1_Raw, {signalOf(k2kp25)},
     true, 1, DaxIdSDI1, DaxIdSDI_HD, 2048, 1080, 25000, 1000, DaxIdYCbCr10},
    {"RawTwoLinksDoubleSizeAndRate", DaxIdDualLink1_Raw,
     {signalOf(k2kp2997, GRV4_TransportMap_3Ga_4444_10Bit, true), signalOf(k2kp2997, GRV4_TransportMap_3Ga_4444_10Bit, true)},
     true, 2, DaxIdSDI2, DaxIdSDI_3Ga, 4096, 2160, 60000, 1001, DaxIdRGB10, DaxImageDesc::Progressive,
     DaxImageDesc::NoDominance, DaxIdRecordInhibitUnsupportedInput},
    {"RGBTwoLinksDoubleTheRate", DaxIdDualLink1_RGB,
     {signalOf(k1080p25, GRV4_TransportMap_3Ga_4444_10Bit, true), signalOf(k1080p25, GRV4_TransportMap_3Ga_4444_10Bit, true)},
     true, 2, DaxIdSDI2, DaxIdSDI_3Ga, 1920, 1080, 50000, 1000, DaxIdRGB10},
    {"QuadSingleLinksDoubleTheSize", DaxIdQuadLink1_RGB,
     {signalOf(k1080p2997, GRV4_TransportMap_SingleLink, true), signalOf(k1080p2997, GRV4_TransportMap_SingleLink, true),
      signalOf(k1080p2997, GRV4_TransportMap_SingleLink, true), signalOf(k1080p2997, GRV4_TransportMap_SingleLink, true)},
     true, 4, DaxIdSDI4, DaxIdSDI_HD, 3840, 2160, 30000, 1001, DaxIdRGB10},
    {"QuadWithInput3DifferentIsAPair", DaxIdQuadLink1_RGB,
     {signalOf(k1080p2997, GRV4_TransportMap_SingleLink, true), signalOf(k1080p2997, GRV4_TransportMap_SingleLink, true),
      signalOf(k1080p25, GRV4_TransportMap_SingleLink, true), signalOf(k1080p2997, GRV4_TransportMap_SingleLink, true)},
     true, 2, DaxIdSDI2, DaxIdSDI_DualLinkHD, 1920, 1080, 30000, 1001, DaxIdRGB10},
    {"QuadInterlacedLinksBecomeProgressive", DaxIdQuadLink1_YCbCr,
     {signalOf(k1080i2997), signalOf(k1080i2997), signalOf(k1080i2997), signalOf(k1080i2997)},
     true, 4, DaxIdSDI4, DaxIdSDI_HD, 3840, 2160, 30000, 1001, DaxIdYCbCr10, DaxImageDesc::ProgressiveSegmented,
     DaxImageDesc::FieldOrder1},
    {"SegmentedFrameInput", DaxIdSDI1, {signalOf(GRV4_VideoFormat_1920x1080psf_2398)},
     true, 1, DaxIdSDI1, DaxIdSDI_HD, 1920, 1080, 24000, 1001, DaxIdYCbCr10, DaxImageDesc::ProgressiveSegmented,
     DaxImageDesc::FieldOrder1},
    // Record inhibit.
    {"UHDAbove30IsInhibited", DaxIdSDI1, {signalOf(GRV4_VideoFormat_3840x2160p_5000)},
     true, 1, DaxIdSDI1, DaxIdSDI_HD, 3840, 2160, 50000, 1000, DaxIdYCbCr10, DaxImageDesc::Progressive,
     DaxImageDesc::NoDominance, DaxIdRecordInhibitUnsupportedInput},
    {"UHDAt30IsNotInhibited", DaxIdSDI1, {signalOf(GRV4_VideoFormat_3840x2160p_3000)},
     true, 1, DaxIdSDI1, DaxIdSDI_HD, 3840, 2160, 30000, 1000, DaxIdYCbCr10},
    {"HDAbove30IsNotInhibited", DaxIdSDI1, {signalOf(k1080p5994, GRV4_TransportMap_3Ga_HighRate)},
     true, 1, DaxIdSDI1, DaxIdSDI_3Ga, 1920, 1080, 60000, 1001, DaxIdYCbCr10},
};
// clang-format on

TEST_P(InputDecodingTable, ReadsTheScriptedInputs)
{
    // The row is scripted before the reading, since the detector decodes the board as it stands
    // when asked. The set-up must come before the reading as well, because it decides which inputs
    // are looked at and whether they are taken as YCbCr, RGB or raw.
    const InputCase& c = GetParam();
    script(c.inputs, c.vpidValid);
    InputDetector detector;
    detector.setup(setupOf(c.videoInputSource));

    const DaxVideoState state = detector.currentInputState();

    EXPECT_EQ(state.isValid(), c.valid) << state.toString().toStdString();
    // Present follows valid here and not the mere arrival of a signal: the row with a present but
    // not valid signal and the one with a lone dual link both expect false.
    EXPECT_EQ(state.isPresent(), c.valid);
    // Compared ahead of the early return below, because an empty input has to give its reason for
    // refusing a recording even though it has no picture to describe.
    EXPECT_EQ(state.recInhibit().value(), c.recInhibit);
    EXPECT_EQ(state.privateData(), nullptr);
    // An invalid reading promises nothing about its picture, source or transport, so the remaining
    // checks do not apply to it.
    if (!c.valid)
        return;
    const DaxImageDesc desc = state.inputImageDesc();
    EXPECT_EQ(state.inputSource().value(), c.inputSource);
    EXPECT_EQ(state.inputTransport().value(), c.transport);
    EXPECT_EQ(desc.width(), c.width);
    EXPECT_EQ(desc.height(), c.height);
    // The cast forces a floating-point division; 1920 / 1080 in integers would give 1. Square
    // pixels are assumed, so the ratio is that of the sizes alone.
    EXPECT_EQ(desc.aspectRatio().toDouble(), double(c.width) / c.height);
    // Numerator and denominator are compared separately, so the form counts and not only the
    // value: 25 frames must come as 25000/1000, and 25/1 would fail.
    EXPECT_EQ(desc.frameRate().numerator(), c.rateNum);
    EXPECT_EQ(desc.frameRate().denominator(), c.rateDen);
    EXPECT_EQ(desc.dataType().value(), c.dataType);
    EXPECT_EQ(desc.scanMode(), c.scanMode);
    EXPECT_EQ(desc.fieldDominance(), c.dominance);
    // No VFR rate may show up, as the set-up neither forces VFR recording nor names a camera.
    EXPECT_EQ(state.vfrfps(), 0);

    // Without a conversion the capture picture is the input's, segmented frames captured progressive.
    const DaxImageDesc capture = state.captureImageDesc();
    EXPECT_EQ(capture.size(), desc.size());
    EXPECT_EQ(capture.scanMode(),
              desc.scanMode() == DaxImageDesc::ProgressiveSegmented ? DaxImageDesc::Progressive : desc.scanMode());
    // The dominance survives the change of scan mode. The 23.98 segmented row, for example,
    // captures a progressive picture that still carries FieldOrder1.
    EXPECT_EQ(capture.fieldDominance(), desc.fieldDominance());
}

// The row name becomes the last part of the test name, so it must be unique in the table and
// consist of letters, digits or underscores; gtest rejects others.
INSTANTIATE_TEST_SUITE_P(Rules, InputDecodingTable, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return info.param.name; });

// Looks at the driver calls behind a reading and not at its result. Input 3 runs at 25p against
// 29.97p on the first two, so a quad-link set-up has to fall back to a pair, and the journal shows
// how far the scan went.
TEST_F(InputDecoding, StoresInput1StatusAndTheMatchingCount)
{
    script({signalOf(k1080p2997, GRV4_TransportMap_SingleLink, true), signalOf(k1080p2997, GRV4_TransportMap_SingleLink, true),
            signalOf(k1080p25, GRV4_TransportMap_SingleLink, true)});
    InputDetector detector;
    detector.setup(setupOf(DaxIdQuadLink1_RGB));
    detector.currentInputState();

    // The scan stops at input 3: input 4 is never asked.
    int asked[4] = {};
    // Journal objects are numbered from zero, so "sdiin[2]" is SDI input 3. Each comparison adds 0
    // or 1, which turns the array into a count per input. A status query made while the detector
    // was built or set up would be counted too.
    for (const grv4sim::JournalEntry& entry : grv4sim::board().journal()) {
        if (entry.call == "GetInputStatus")
            for (int i = 0; i < 4; ++i)
                asked[i] += entry.object == "sdiin[" + std::to_string(i) + "]";
    }
    // Exactly one query is expected, not just at least one: the status of input 1 is kept for the
    // comparison with the others and not fetched again. Input 3 must be asked, as only its status
    // can show that it differs.
    EXPECT_EQ(asked[0], 1);
    EXPECT_EQ(asked[2], 1);
    EXPECT_EQ(asked[3], 0);
}

// One conversion applied to one single-link input. The sizes are those expected for the capture
// picture; the input picture has to keep the size of the format itself.
struct ConvertCase
{
    std::string name;
    GRV4VideoFormat format;
    // Zero means no conversion. A conversion that does not fit the input leaves the size alone:
    // scaling to 2K keeps 1920x1080, and cropping 2K to HD keeps 4096x2160.
    int convert;
    int captureWidth;
    int captureHeight;
    // Judged on the picture after the conversion. UHD at 50p is inhibited as it stands but
    // recordable once scaled to 1920x1080, while 4096x2160 at 50p cropped to 3840x2160 is still
    // too large for its rate.
    int recInhibit;
};

std::ostream& operator<<(std::ostream& out, const ConvertCase& c)
{
    return out << c.name;
}

// Adds the conversion rows to the board fixture; script() and setupOf() come from there.
class InputConversion : public InputDecoding, public ::testing::WithParamInterface<ConvertCase>
{
};

// clang-format off
const ConvertCase kConvertCases[] = {
    {"Scale4KTo2K",              GRV4_VideoFormat_4096x2160p_2500, DaxIdConvert4KScale2K, 2048, 1080, 0},
    {"ScaleUHDTo2K",             GRV4_VideoFormat_3840x2160p_2500, DaxIdConvert4KScale2K, 1920, 1080, 0},
    {"ScaleLeavesHD",            k1080p25,                         DaxIdConvert4KScale2K, 1920, 1080, 0},
    {"Crop4KToUHD",              GRV4_VideoFormat_4096x2160p_2500, DaxIdConvert4KCropQHD, 3840, 2160, 0},
    {"CropQHDLeavesUHD",         GRV4_VideoFormat_3840x2160p_2500, DaxIdConvert4KCropQHD, 3840, 2160, 0},
    {"Crop2KToHD",               k2kp25,                           DaxIdConvert2KCropHD,  1920, 1080, 0},
    {"Crop2KLeaves4K",           GRV4_VideoFormat_4096x2160p_2500, DaxIdConvert2KCropHD,  4096, 2160, 0},
    {"UHD50Unconverted",         GRV4_VideoFormat_3840x2160p_5000, 0,                     3840, 2160, DaxIdRecordInhibitUnsupportedInput},
    {"UHD50ScaledIsRecordable",  GRV4_VideoFormat_3840x2160p_5000, DaxIdConvert4KScale2K, 1920, 1080, 0},
    {"UHD50CroppedIsInhibited",  GRV4_VideoFormat_4096x2160p_5000, DaxIdConvert4KCropQHD, 3840, 2160, DaxIdRecordInhibitUnsupportedInput},
};
// clang-format on

TEST_P(InputConversion, ChangesOnlyTheCapturePicture)
{
    const ConvertCase& c = GetParam();
    script({signalOf(c.format)});
    InputDetector detector;
    DaxVideoDeviceSetup setup = setupOf(DaxIdSDI1);
    setup.setVideoInConvert(c.convert);
    detector.setup(setup);

    const DaxVideoState state = detector.currentInputState();
    // An ASSERT, because the sizes compared below mean nothing for a reading that is not valid.
    ASSERT_TRUE(state.isValid());
    // The expected width comes from the driver's own format table, so this fails if a conversion
    // leaks from the capture picture into the input picture. The cast avoids comparing signed with
    // unsigned.
    EXPECT_EQ(state.inputImageDesc().width(), int(GRV4VideoFormatInfo::GetImageWidth(c.format)));
    EXPECT_EQ(state.captureImageDesc().width(), c.captureWidth);
    EXPECT_EQ(state.captureImageDesc().height(), c.captureHeight);
    EXPECT_EQ(state.recInhibit().value(), c.recInhibit);
}

INSTANTIATE_TEST_SUITE_P(Conversions, InputConversion, ::testing::ValuesIn(kConvertCases),
                         [](const auto& info) { return info.param.name; });

// The same 1080i signal reads as Interlaced in the table above; only the forced flag makes it
// segmented here. FieldOrder1 has to be kept in both pictures.
TEST_F(InputDecoding, ForcedPsFMakesAnInterlacedInputSegmentedAndCapturesItProgressive)
{
    script({signalOf(k1080i2997)});
    InputDetector detector;
    DaxVideoDeviceSetup setup = setupOf(DaxIdSDI1);
    setup.setForcePSFEncode(true);
    detector.setup(setup);

    const DaxVideoState state = detector.currentInputState();
    EXPECT_EQ(state.inputImageDesc().scanMode(), DaxImageDesc::ProgressiveSegmented);
    EXPECT_EQ(state.inputImageDesc().fieldDominance(), DaxImageDesc::FieldOrder1);
    EXPECT_EQ(state.captureImageDesc().scanMode(), DaxImageDesc::Progressive);
    EXPECT_EQ(state.captureImageDesc().fieldDominance(), DaxImageDesc::FieldOrder1);
}

// Walks one detector through three set-ups with the same signal: neither condition, forced only,
// camera only. The flag is cleared again before the camera is named, so the last reading cannot
// owe its 48 to the forced mode.
TEST_F(InputDecoding, VFRRateOnlyWhenForcedOrFromACamera)
{
    script({signalOf(k1080p2997)});
    InputDetector detector;
    // Given once, before the first set-up, and expected to survive all three; a new set-up must
    // not clear the rate.
    detector.setVFRFPS(48);

    DaxVideoDeviceSetup setup = setupOf(DaxIdSDI1);
    detector.setup(setup);
    EXPECT_EQ(detector.currentInputState().vfrfps(), 0);

    setup.setForceVFRRecord(true);
    detector.setup(setup);
    EXPECT_EQ(detector.currentInputState().vfrfps(), 48);

    setup.setForceVFRRecord(false);
    setup.setCameraInput(1001);
    detector.setup(setup);
    EXPECT_EQ(detector.currentInputState().vfrfps(), 48);
}

// The two values are the ignore-ANC flag and whether the mode is RGB or raw. The first reading has
// to set both to true, and the second, in YCbCr without the flag, has to write false over them
// instead of leaving the old values.
TEST_F(InputDecoding, IgnoreANCAndRGBPreferenceReachTheInputs)
{
    script({signalOf(k1080p2997), signalOf(k1080p2997)});
    InputDetector detector;
    DaxVideoDeviceSetup setup = setupOf(DaxIdDualLink1_Raw);
    setup.setVideoInputIgnoreANC(true);
    detector.setup(setup);
    detector.currentInputState();
    // Checked on the second input of the pair, which shows that the setting reaches the further
    // links and not just the first. That input is only visited because its signal matches input 1.
    EXPECT_EQ(grv4sim::board().setting("sdiin[1]", "SetIgnoreVPID"), "true, true");

    detector.setup(setupOf(DaxIdSDI1_YCbCr));
    detector.currentInputState();
    EXPECT_EQ(grv4sim::board().setting("sdiin[0]", "SetIgnoreVPID"), "false, false");
}

// Waits for a text in the log, at most 500 tries of 10 ms or about five seconds, as lines may
// reach the file later than the call that logged them. The file is opened and read afresh each
// time, so a missing file or a half-written line simply counts as not there yet.
bool fileContains(const QString& path, const QString& text)
{
    for (int i = 0; i < 500; ++i) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text))
            return true;
        QThread::msleep(10);
    }
    return false;
}

// A failed driver call must cost no more than what it was to deliver. The input is still decoded
// when the payload setting fails, while a failed query of the reference format leaves that
// reference not present.
TEST_F(InputDecoding, FailingDriverCallsAreLoggedAndTheReadingGoesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logPath = dir.filePath("state.log");
    daxLogOpenFile(logPath);

    script({signalOf(k1080p2997)});
    InputDetector detector;
    DaxVideoDeviceSetup setup = setupOf(DaxIdSDI1);
    setup.setInputRefSource(DaxIdRefIn1);
    detector.setup(setup);
    // The two calls fail with different codes, so each expected log line can be traced to its own
    // call.
    grv4sim::board().injectFailure("SetIgnoreVPID", -5);
    grv4sim::board().injectFailure("GetReferenceInputFormat", -6);
    const DaxVideoState state = detector.currentInputState();
    EXPECT_TRUE(state.isValid());
    EXPECT_EQ(state.inputSource().value(), DaxIdSDI1);
    EXPECT_FALSE(detector.currentRefState().present());

    // The expected text holds the whole call expression, variable names included. Renaming one of
    // them in the logged call means changing this string too.
    EXPECT_TRUE(fileContains(logPath, "_sdiIn[i]->SetIgnoreVPID(ignoreANC, isModeRGB || isModeRaw) failed with -5"));
    EXPECT_TRUE(fileContains(logPath, "syncgen->GetReferenceInputFormat(vidFormat) failed with -6"));
}

// Reference readings.

class ReferenceDecoding : public InputDecoding
{
protected:
    // The sync generator's output runs at the rate of `format`.
    static void setOutputFormat(GRV4VideoFormat format)
    {
        // Opens a device handle of its own, so the output rate can be set without going through
        // the detector. The ASSERTs leave only this helper when they fail, and the calling test
        // carries on.
        GRV4DeviceFactory factory;
        factory.FindLocalDevices();
        GRV4Device* device = nullptr;
        // Driver calls report success as 1 or more, hence the comparisons with 1 instead of a test
        // for zero.
        ASSERT_GE(factory.CreateLocalDevice(0, device), 1);
        ASSERT_GE(device->Open(), 1);
        auto* syncgen = dynamic_cast<GRV4SyncGeneratorWidget*>(device->GetWidget(GRV4_WidgetType_SyncGenerator, 0));
        ASSERT_NE(syncgen, nullptr);
        GRV4VideoConfiguration config(format);
        ASSERT_GE(syncgen->SetConfiguration(&config), 1);
        // The handle goes, but the configuration has to stay with the board: the detector's later
        // readings compare the reference with this rate.
        factory.ReleaseDevice(device);
    }

    // Starts from a fresh set-up each time, so nothing from an earlier call on the same detector
    // lingers except what the detector keeps itself. The mode matters to the Auto source, which
    // picks its input by it.
    static DaxVideoRefState read(InputDetector& detector, int source, DaxVideoDeviceSetup::Mode mode = DaxVideoDeviceSetup::Idle)
    {
        DaxVideoDeviceSetup setup;
        setup.setInputRefSource(source);
        setup.setMode(mode);
        detector.setup(setup);
        return detector.currentRefState();
    }
};

TEST_F(ReferenceDecoding, FreeRunIsLockedAndPresentWithoutReadingTheBoard)
{
    InputDetector detector;
    // Cleared after the detector is built, so driver calls made by its construction do not count.
    // What is left must come from the set-up and the reading, and there must be none.
    grv4sim::board().clearJournal();
    const DaxVideoRefState ref = read(detector, DaxIdFreeRun);
    EXPECT_TRUE(ref.locked());
    EXPECT_TRUE(ref.present());
    EXPECT_EQ(ref.source().value(), DaxIdFreeRun);
    EXPECT_TRUE(grv4sim::board().journal().empty());
}

// Locked needs a reference of the output's rate family, present needs just a signal. An interlaced
// 29.97 reference locks a progressive 29.97 output, so the scan mode does not matter; at 25p the
// same reference stays present but is not locked.
TEST_F(ReferenceDecoding, RefInputFollowsTheRateFamilyOfTheOutput)
{
    InputDetector detector;
    grv4sim::board().setReference({true, k1080i2997});

    setOutputFormat(k1080p2997);
    DaxVideoRefState ref = read(detector, DaxIdRefIn1);
    EXPECT_TRUE(ref.present());
    EXPECT_TRUE(ref.locked());

    setOutputFormat(k1080p25);
    ref = read(detector, DaxIdRefIn1);
    EXPECT_TRUE(ref.present());
    EXPECT_FALSE(ref.locked());

    // A default reference signal is an absent one, so both flags drop.
    grv4sim::board().setReference({});
    ref = read(detector, DaxIdRefIn1);
    EXPECT_FALSE(ref.present());
    EXPECT_FALSE(ref.locked());
}

// Gives the possible inputs different content so that the answer tells which one was read: SDI2
// carries 25p like the output and locks, the reference input runs at 29.97 and cannot, and SDI1
// and SDI3 are empty. A source of 0 names no input and reads as not present.
TEST_F(ReferenceDecoding, SourcesReadTheirInput)
{
    InputDetector detector;
    setOutputFormat(k1080p25);
    grv4sim::board().setSdiInput(1, signalOf(k1080p25));
    grv4sim::board().setReference({true, k1080i2997});

    EXPECT_FALSE(read(detector, DaxIdSDI1).present());
    EXPECT_TRUE(read(detector, DaxIdSDI2).locked());
    EXPECT_FALSE(read(detector, DaxIdSDI3).present());
    EXPECT_FALSE(read(detector, 0).present());

    // From here on input 1 has a signal too. CurrentInput and InputVideo must both find it there,
    // although the set-up names no video input.
    grv4sim::board().setSdiInput(0, signalOf(k1080p25));
    for (int source : {int(DaxIdSDI1), int(DaxIdCurrentInput), int(DaxIdInputVideo)}) {
        const DaxVideoRefState ref = read(detector, source);
        EXPECT_TRUE(ref.present() && ref.locked()) << source;
    }

    // Auto reads the video input while capturing, else the reference input; it is reported as Auto.
    DaxVideoRefState ref = read(detector, DaxIdAuto, DaxVideoDeviceSetup::Capture);
    // Locked shows that the 25p video input was read. Under Playback below, present without locked
    // points to the 29.97 reference instead.
    EXPECT_TRUE(ref.present() && ref.locked());
    EXPECT_EQ(ref.source().value(), DaxIdAuto);
    ref = read(detector, DaxIdAuto, DaxVideoDeviceSetup::Playback);
    EXPECT_TRUE(ref.present());
    EXPECT_FALSE(ref.locked());
    EXPECT_EQ(ref.source().value(), DaxIdAuto);
}

// Checks the rate comparison behind the lock flag on bare rate numbers. Rate 0 is compatible with
// nothing, not even itself, and a non-integer rate such as 3 does not go with an integer one such
// as 4.
TEST(FrameRates, CompatibleWhenBothAreOfOneFamily)
{
    struct Row
    {
        int rate1;
        int rate2;
        bool compatible;
    };
    const Row rows[] = {
        {0, 0, false}, {0, 3, false}, {6, 0, false}, {3, 6, true}, {3, 4, false},
        {4, 12, true}, {11, 8, true}, {5, 10, true}, {11, 12, false},
    };
    // This test has no fixture, so it resets the board itself before building a detector on it.
    grv4sim::board().reset();
    InputDetector detector;
    for (const Row& row : rows) {
        EXPECT_EQ(detector.compatibleFrameRate(GRV4VideoRate(row.rate1), GRV4VideoRate(row.rate2)), row.compatible)
            << row.rate1 << " " << row.rate2;
    }
    // Runs through 0 to 13, so the four non-integer rates are pinned down and each other value in
    // that range must be refused.
    for (int rate = 0; rate <= 13; ++rate)
        EXPECT_EQ(isNonIntegerRate(GRV4VideoRate(rate)), rate == 3 || rate == 6 || rate == 8 || rate == 11) << rate;
}

} // namespace
