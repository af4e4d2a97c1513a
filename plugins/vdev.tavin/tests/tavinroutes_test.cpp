// Route stages of the board object on the simulated board: input, output and monitor paths, test signals,
// scaler, LUT and colour converters, idle inputs.
#include "boardfixture.h"

#include <algorithm>
#include <sstream>

using namespace tavintest;

namespace {

// ---- input path

TEST_F(RouteTest, NoInputFallsBackToTheSourceConfiguration)
{
    // The board starts with no SDI signal set, so setupInput has nothing to detect and must build
    // the route from the device's own source configuration.
    openCapture();
    // Taken before setupInput runs, so the comparison further down shows that the fallback hands
    // on the configuration the device had after opening.
    const GRV4VideoFormat before = formatOf(device.videoSourceConfig);
    RouteState route;
    EXPECT_TRUE(device.setupInput(route));
    EXPECT_EQ(route.count, 1);
    // Source 29 is what the first SDI input delivers throughout these tests, with inputs 2 to 4 at
    // 30, 31 and 32. The fallback therefore still points at input 1, although it has no signal.
    EXPECT_EQ(route.vidSource[0], GRV4VideoSource(29));
    EXPECT_EQ(formatOf(route.vidConfig[0]), before);
    EXPECT_TRUE(alarms.empty());
    EXPECT_TRUE(logged(QStringLiteral("SDI input index 0 invalid!!!!")));
    EXPECT_TRUE(logged(QStringLiteral("No SDI input detected")));
}

TEST_F(RouteTest, DualLinkOnOneCableUsesTheNextInputAsLinkB)
{
    // Signals are set before openCapture because opening the device already routes the board.
    // setupInput is then called again on a fresh RouteState, so its result can be inspected
    // directly.
    grv4sim::board().setSdiInput(0, signal(33, GRV4_TransportMap_DualLink_HighRate));
    openCapture();
    RouteState route;
    device.setupInput(route);
    EXPECT_EQ(route.count, 1);
    EXPECT_EQ(route.vidSource[0], GRV4VideoSource(29));
    EXPECT_EQ(xp("dlin[0]", "LinkA"), GRV4VideoSource(71));
    // Input 2 has no signal here but is still wired as link B. That is why the missing link is
    // reported as a warning, while the alarm for missing video is cleared: one link is enough to
    // count as an input.
    EXPECT_EQ(xp("dlin[0]", "LinkB"), GRV4VideoSource(74));
    EXPECT_EQ(xp("dlin[1]", "LinkA"), GRV4_VideoSource_Black);
    EXPECT_TRUE(hasAlarm(DaxIdAlarmInputError, DaxAlarm::Warning, QStringLiteral("Dual link input missing second link")));
    EXPECT_TRUE(hasAlarm(DaxIdAlarmNoVideoInput, DaxAlarm::Clear, QString()));
}

// One case of two equal single-link signals. The input selection and the colour space go in; the
// combined format and transport map are expected back.
struct TwoLinkRow
{
    const char* name;
    // Input selection put into the setup. It names a dual-link mode, so setupInput has to look at
    // two inputs instead of one.
    int input;
    bool rgb;
    // Format of the combined picture, which differs from that of the links: both cables carry
    // format 18, and the pair is read as 33 for YCbCr or 23 for RGB.
    int format;
    GRV4TransportMap map;
};

// WithParamInterface adds GetParam() to the existing RouteTest fixture, so the rows share the
// simulated board, the alarm list and the log with the plain tests.
class TwoSingleLinksTest : public RouteTest, public testing::WithParamInterface<TwoLinkRow>
{
};

TEST_P(TwoSingleLinksTest, TwoInterlacedLinksMakeOnePicture)
{
    grv4sim::board().setSdiInput(0, signal(18, GRV4_TransportMap_SingleLink, GetParam().rgb));
    grv4sim::board().setSdiInput(1, signal(18, GRV4_TransportMap_SingleLink, GetParam().rgb));
    SetupSpec spec;
    spec.input = GetParam().input;
    openCapture(spec);
    RouteState route;
    device.setupInput(route);
    // Two cables count as one source because the dual-link input has already joined them. Later
    // stages see a single picture at source 29.
    EXPECT_EQ(route.count, 1);
    EXPECT_EQ(route.vidSource[0], GRV4VideoSource(29));
    EXPECT_EQ(formatOf(device.videoInputConfig), GRV4VideoFormat(GetParam().format));
    GRV4TransportMap map = GRV4_TransportMap_Default;
    // The map is preset to the default and then read from the device, so the comparison fails if
    // setupInput leaves the transport as it was.
    device.videoInputTransport.GetTransportMap(map);
    EXPECT_EQ(map, GetParam().map);
    EXPECT_EQ(device.videoInputConfig.IsColorSpaceRGB(), GetParam().rgb);
}

// The last argument turns the row name into the test name. GoogleTest needs these names to be
// unique and free of spaces and punctuation, hence forms such as YCbCrHighRate.
INSTANTIATE_TEST_SUITE_P(
    Links, TwoSingleLinksTest,
    testing::Values(TwoLinkRow {"YCbCrHighRate", DaxIdDualLink1_YCbCr, false, 33, GRV4_TransportMap_DualLink_HighRate},
                    TwoLinkRow {"RGBPsf", DaxIdDualLink1_RGB, true, 23, GRV4_TransportMap_DualLink_4444_10Bit}),
    [](const testing::TestParamInfo<TwoLinkRow>& info) { return std::string(info.param.name); });

TEST_F(RouteTest, MismatchingThirdInputEndsTheScan)
{
    for (int i = 0; i < 2; ++i)
        grv4sim::board().setSdiInput(i, signal(28));
    // The third signal has another format than the first two, so the scan stops with two accepted
    // inputs out of three wanted. The alarm text counts from 1, which makes array index 2 "input
    // index 3".
    grv4sim::board().setSdiInput(2, signal(19));
    openCapture();
    // The count is overridden after opening to make setupInput scan three inputs without needing a
    // matching input selection in the setup.
    device.inputModeCount = 3;
    RouteState route;
    device.setupInput(route);
    // The two accepted single links are read as one dual-link picture.
    EXPECT_EQ(route.count, 1);
    EXPECT_EQ(xp("dlin[0]", "LinkB"), GRV4VideoSource(74));
    EXPECT_TRUE(hasAlarm(DaxIdAlarmInputError, DaxAlarm::Error, QStringLiteral("SDI input index 3 does not match input 1")));
    EXPECT_TRUE(logged(QStringLiteral("SDI input count 2 does not match config input count 3")));
}

TEST_F(RouteTest, FourCroppedInputsMakeA4KRoute)
{
    // Four equal 2048-wide links, which uncropped would give a picture 4096 wide. With each one
    // cropped to 1920, two side by side make the 3840 expected below.
    for (int i = 0; i < 4; ++i)
        grv4sim::board().setSdiInput(i, signal(46));
    SetupSpec spec;
    spec.input = DaxIdQuadLink1_YCbCr;
    spec.output = DaxIdQuadLink1_YCbCr;
    spec.dataType = DaxIdProRes422HQ;
    spec.width = 3840;
    spec.height = 2160;
    spec.num = 25;
    spec.den = 1;
    spec.scan = DaxImageDesc::Progressive;
    DaxVideoDeviceSetup setup = makeSetup(spec);
    // The crop is set on the finished setup, before open, since open already routes the inputs by
    // it. This is why the test calls makeSetup and device.open itself instead of openCapture.
    setup.setVideoInConvert(DaxId(DaxIdConvert4KCropQHD));
    ASSERT_TRUE(device.open(0, setup, DaxVideoState()));
    RouteState route;
    device.setupInput(route);
    // The crop side alternates because neighbouring inputs are the two halves of a row: both must
    // be cropped on opposite sides for the halves to meet in the middle.
    const char* modes[] = {"4", "3", "4", "3"}; // right, left, right, left
    for (int i = 0; i < 4; ++i) {
        const std::string label = "sdiin[" + std::to_string(i) + "]";
        EXPECT_EQ(grv4sim::board().setting(label, "Set2kVideoCropMode"), modes[i]) << label;
        EXPECT_EQ(route.vidSource[i], GRV4VideoSource(29 + i));
    }
    EXPECT_EQ(route.count, 4);
    EXPECT_TRUE(device.is4K);
    EXPECT_EQ(formatOf(device.videoInputConfig), GRV4VideoFormat(66)); // 3840 x 2160p25
}

// ---- output path

TEST_F(RouteTest, HighRateYCbCrOnTwoLinksSplitsOneSource)
{
    // The output tests fill RouteState by hand, so setupOutput is checked on its own, whatever
    // setupInput would have detected. The count must be set too, because a route without sources
    // is refused.
    openCapture();
    RouteState route;
    route.count = 1;
    route.vidSource[0] = GRV4VideoSource(29);
    route.vidConfig[0].SetDefaultFormat(GRV4VideoFormat(33));
    device.outputModeCount = 2;
    ASSERT_TRUE(device.setupOutput(route));
    // One source needs two cables here. The first dual-link output takes the picture and produces
    // both halves, 33 and 34, which go to SDI outputs 1 and 2. The second one has nothing to do
    // and gets black. Outputs 3 and 4 repeat the pattern from the third dual-link output.
    EXPECT_EQ(xp("dlout[0]", "Source"), GRV4VideoSource(29));
    EXPECT_EQ(xp("dlout[2]", "Source"), GRV4VideoSource(29));
    EXPECT_EQ(xp("dlout[1]", "Source"), GRV4_VideoSource_Black);
    EXPECT_EQ(xp("sdiout[0]", "LinkA"), GRV4VideoSource(33));
    EXPECT_EQ(xp("sdiout[1]", "LinkA"), GRV4VideoSource(34));
    EXPECT_EQ(xp("sdiout[3]", "LinkA"), GRV4VideoSource(38));
}

TEST_F(RouteTest, RgbAtA3GRateIsRefusedBeforeAnyWidget)
{
    openCapture();
    RouteState route;
    route.count = 1;
    route.vidSource[0] = GRV4VideoSource(29);
    // The second argument asks for an RGB configuration, even though the image description names a
    // YCbCr type. At 1920x1080p50 this gives the high-rate RGB picture the test needs.
    route.vidConfig[0] = device.convertConfig(imageDesc(DaxIdYCbCr10, 1920, 1080, 50, 1, DaxImageDesc::Progressive), true);
    device.outputModeCount = 2;
    device.isOutputModeRGB = true;
    // Clearing the journal drops the calls made while opening, so the loop below sees just what
    // setupOutput did.
    grv4sim::board().clearJournal();
    EXPECT_FALSE(device.setupOutput(route));
    EXPECT_TRUE(hasAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Error,
                         QStringLiteral("Cannot configure SDI output for high frame rate RGB using this format")));
    // rfind with position 0 is a prefix test, so any entry for a dual-link or SDI output fails
    // here. The refusal has to come first, or a rejected route would leave the outputs half
    // configured.
    for (const auto& e : grv4sim::board().journal())
        EXPECT_EQ(e.object.rfind("dlout", 0) == 0 || e.object.rfind("sdiout", 0) == 0, false) << e.object;
}

TEST_F(RouteTest, RouteWithoutSourcesIsRefused)
{
    openCapture();
    // A fresh RouteState has no sources, and setupOutput must return false instead of wiring
    // outputs to an unset entry.
    RouteState route;
    EXPECT_FALSE(device.setupOutput(route));
}

TEST_F(RouteTest, GeneratorOneOnOutputsTwoAndFourBecomesGeneratorTwo)
{
    openCapture();
    RouteState route;
    device.setupTsg(route, DaxId(DaxIdColorBars75));
    device.outputModeCount = 1;
    ASSERT_TRUE(device.setupOutput(route));
    // The route carries generator 86 alone. Outputs 2 and 4 are switched to 87 when they are
    // connected, giving 86, 87, 86, 87.
    EXPECT_EQ(xp("dlout[0]", "Source"), GRV4VideoSource(86));
    EXPECT_EQ(xp("dlout[1]", "Source"), GRV4VideoSource(87));
    EXPECT_EQ(xp("dlout[2]", "Source"), GRV4VideoSource(86));
    EXPECT_EQ(xp("dlout[3]", "Source"), GRV4VideoSource(87));
    // The remembered source stays 86, the one the route asked for, while the board shows 87. Code
    // that reads dloutSrc must not take it for the crosspoint actually set on outputs 2 and 4.
    EXPECT_EQ(device.dloutSrc[1], GRV4VideoSource(86));
}

// ---- monitor path

TEST_F(RouteTest, FullRangeRgbMonitorGoesThroughConverterFive)
{
    openCapture();
    RouteState route;
    // setupMonitor works from monSource and monConfig, so the vidSource entries can stay unset.
    route.monSource = GRV4VideoSource(29);
    route.monConfig = device.convertConfig(imageDesc(DaxIdYCbCr10, 1920, 1080, 25, 1, DaxImageDesc::Progressive), true);
    route.monConfig.SetVideoColorRange(GRV4_VideoColorRange_Full);
    grv4sim::board().clearJournal();
    ASSERT_TRUE(device.setupMonitor(route, true));
    // Only the SDI monitor output gets the converted picture: csc[4] takes source 29 and its
    // output 18 feeds dlout[4]. The panel and HDMI keep the unconverted source.
    EXPECT_EQ(xp("csc[4]", "Input"), GRV4VideoSource(29));
    EXPECT_EQ(xp("dlout[4]", "Source"), GRV4VideoSource(18));
    EXPECT_EQ(xp("panel", "Source"), GRV4VideoSource(29));
    EXPECT_EQ(xp("hdmiout", "A"), GRV4VideoSource(29));
    // The flag is assigned anew at each SetCSC call on csc[4], so the last call decides. An
    // earlier preset that is later replaced does not satisfy the test.
    bool preset3 = false;
    for (const auto& e : grv4sim::board().journal())
        if (e.object == "csc[4]" && e.call == "SetCSC")
            preset3 = e.args.find('3') != std::string::npos;
    EXPECT_TRUE(preset3);
}

// One choice of outputs for the burnt-in picture. An output that is chosen shows source 88, the
// burner's result; one that is not stays on the monitor source 29.
struct SuperOutRow
{
    const char* name;
    int superOut;
    GRV4VideoSource sdi;
    GRV4VideoSource hdmi;
};

class SuperOutTest : public RouteTest, public testing::WithParamInterface<SuperOutRow>
{
};

TEST_P(SuperOutTest, BurnerFeedsTheChosenOutputs)
{
    openCapture();
    DaxVideoDeviceSetup setup = device.setup;
    setup.setSuperOut(DaxId(GetParam().superOut));
    // The changed setup is put back on the open device without reopening it. setupMonitor reads
    // the choice when it is called, so this is enough.
    device.setup = setup;
    RouteState route;
    route.monSource = GRV4VideoSource(29);
    route.monConfig.SetDefaultFormat(GRV4VideoFormat(19));
    ASSERT_TRUE(device.setupMonitor(route, true));
    EXPECT_EQ(xp("dlout[4]", "Source"), GetParam().sdi);
    EXPECT_EQ(xp("hdmiout", "A"), GetParam().hdmi);
    // The burner gets the monitor source as soon as one output uses it, and black when none does.
    // With SDI alone, for example, tcb is fed from 29 while HDMI still shows 29 directly.
    EXPECT_EQ(xp("tcb", "Source"), GetParam().superOut == 0 ? GRV4_VideoSource_Black : GRV4VideoSource(29));
}

INSTANTIATE_TEST_SUITE_P(Burn, SuperOutTest,
                         testing::Values(SuperOutRow {"None", 0, GRV4VideoSource(29), GRV4VideoSource(29)},
                                         SuperOutRow {"SDI", DaxIdSuperOutSDI, GRV4VideoSource(88), GRV4VideoSource(29)},
                                         SuperOutRow {"HDMI", DaxIdSuperOutHDMI, GRV4VideoSource(29), GRV4VideoSource(88)},
                                         SuperOutRow {"Both", DaxIdSuperOutSDIAndHDMI, GRV4VideoSource(88),
                                                      GRV4VideoSource(88)}),
                         [](const testing::TestParamInfo<SuperOutRow>& info) { return std::string(info.param.name); });

// ---- scaler, LUT, colour converters

TEST_F(RouteTest, ScalerReplacesFourSourcesByItsOutput)
{
    openCapture();
    RouteState route;
    route.count = 4;
    for (int i = 0; i < 4; ++i) {
        route.vidSource[i] = GRV4VideoSource(29 + i);
        route.vidConfig[i].SetDefaultFormat(GRV4VideoFormat(66));
    }
    // The same route is passed as input and as output. The stage must have used the four sources
    // before it overwrites the route with its single result; scaler input D holding 32 shows that
    // the last one was still read.
    ASSERT_TRUE(device.setupScaler(route, route, true, true));
    EXPECT_EQ(route.count, 1);
    EXPECT_EQ(route.vidSource[0], GRV4VideoSource(82));
    // The scaler adds one step of delay, which the route carries along so that later stages can
    // include it in their own delay figures.
    EXPECT_EQ(route.vidDelay[0], 1);
    EXPECT_EQ(route.monSource, GRV4VideoSource(82));
    EXPECT_EQ(xp("scaler", "D"), GRV4VideoSource(32));

    RouteState two;
    two.count = 2;
    // Clears the alarms of the first call so that the warning found below can come only from the
    // two-source route.
    alarms.clear();
    device.setupScaler(two, two, true, true);
    // Two sources are too few for the scaler. It warns and leaves the route as it was, so the
    // count stays 2.
    EXPECT_EQ(two.count, 2);
    EXPECT_TRUE(hasAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning, QStringLiteral("Scaler has only 2 sources")));
}

TEST_F(RouteTest, LutOnAYCbCrRouteRaisesTheLutAlarm)
{
    openCapture();
    RouteState route;
    route.count = 1;
    route.vidSource[0] = GRV4VideoSource(29);
    // The default colour space of this format is not RGB, which is what the LUT stage refuses.
    route.vidConfig[0].SetDefaultFormat(GRV4VideoFormat(19));
    route.monSource = GRV4VideoSource(29);
    grv4sim::board().clearJournal();
    device.setupLUT(route, route, true, true);
    EXPECT_TRUE(hasAlarm(DaxIdAlarmLUT, DaxAlarm::Error, QStringLiteral("LUT source color space not RGB")));
    EXPECT_EQ(route.vidSource[0], GRV4VideoSource(29));
    // The colour space is checked before any driver call, so a refused LUT leaves both the route
    // and the hardware untouched.
    EXPECT_TRUE(grv4sim::board().journal().empty());
}

TEST_F(RouteTest, QuadRgbRouteConvertsThroughFourConverters)
{
    openCapture();
    RouteState route;
    route.count = 4;
    const GRV4VideoConfiguration rgb =
        device.convertConfig(imageDesc(DaxIdYCbCr10, 3840, 2160, 25, 1, DaxImageDesc::Progressive), true);
    for (int i = 0; i < 4; ++i) {
        route.vidSource[i] = GRV4VideoSource(29 + i);
        route.vidConfig[i] = rgb;
    }
    // Set by hand because this route did not come from setupInput, which would otherwise have
    // marked the picture as 4K.
    device.is4K = true;
    ASSERT_TRUE(device.setupCSC(route, route, true, false));
    for (int i = 0; i < 4; ++i) {
        // Converter i takes source 29 + i and delivers 14 + i, so the third entry goes from 31 to
        // 16. The route then names the converter outputs, while cscSrc remembers what feeds them.
        EXPECT_EQ(route.vidSource[i], GRV4VideoSource(14 + i));
        EXPECT_FALSE(route.vidConfig[i].IsColorSpaceRGB());
        EXPECT_EQ(device.cscSrc[i], GRV4VideoSource(29 + i));
    }
    EXPECT_TRUE(logged(QStringLiteral("CSC RGB to YUV output quad SMPTE range")));
}

TEST_F(RouteTest, UnclaimedInputsGetBlackAndClaimedOnesStay)
{
    openCapture();
    // A source stored in proresEncoderSrc marks that encoder input as claimed. A and B are claimed
    // here, so routeUnusedInputs must leave them alone and set just the other two to black.
    device.proresEncoderSrc[0] = GRV4VideoSource(29);
    device.proresEncoderSrc[1] = GRV4VideoSource(30);
    grv4sim::board().clearJournal();
    device.routeUnusedInputs(GRV4_VideoSource_Black);
    int encoderCalls = 0;
    for (const auto& e : grv4sim::board().journal())
        if (e.object == "proresEncoder")
            ++encoderCalls;
    EXPECT_EQ(encoderCalls, 2); // C and D only
}

TEST_F(RouteTest, EncoderGateCallsTheDriverOnlyOnChange)
{
    openCapture();
    grv4sim::board().clearJournal();
    device.enableEncoder(true);
    device.enableEncoder(true);
    device.enableEncoder(false);
    device.enableEncoder(false);
    // Four calls give two driver calls, one for each change of state. The count also shows that
    // the encoder is off after opening: had it been on, the first two calls would have changed
    // nothing and the total would be 1.
    EXPECT_EQ(grv4sim::board().journal().size(), 2u);
    EXPECT_FALSE(device.isEncoderEnabled());
}

TEST_F(RouteTest, TimecodeGeneratorCallsNeedAnOpenBoard)
{
    // The device is not open yet, so there is no generator object. Start and stop must simply
    // return, and jam must log its refusal.
    device.tcgStart();
    device.tcgStop();
    device.tcgJam(DaxTimecode());
    EXPECT_TRUE(logged(QStringLiteral("Jam Failed: TCG is NULL")));
    openCapture();
    // The same default timecode as before, now with an open board. The message changes because the
    // missing generator is tested first and the validity of the timecode second.
    device.tcgJam(DaxTimecode());
    EXPECT_TRUE(logged(QStringLiteral("Jam Failed: TC is invalid")));
}

TEST_F(RouteTest, TestSignalQuadRouteAlternatesGenerators)
{
    SetupSpec spec;
    spec.input = DaxIdSignalGen1;
    spec.width = 4096;
    spec.height = 2160;
    spec.num = 25;
    spec.den = 1;
    spec.scan = DaxImageDesc::Progressive;
    openCapture(spec);
    RouteState route;
    device.setupTsg(route, DaxId(DaxIdColorBars75));
    ASSERT_EQ(route.count, 4);
    // Each tile gets a generator of its own in turn, the same 86 and 87 pattern that setupOutput
    // produces for a single generator source.
    const int expected[] = {86, 87, 86, 87};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(route.vidSource[i], GRV4VideoSource(expected[i]));
    EXPECT_TRUE(device.is4K);
    EXPECT_FALSE(device.is60p);
}

} // namespace

namespace {

// ---- ProRes codec stages

TEST_F(RouteTest, OneSourceCaptureFeedsTheEncoderFromTheMonitorSource)
{
    openCapture();
    RouteState route;
    route.count = 1;
    route.vidSource[0] = GRV4VideoSource(14);
    // The recorded source and the monitor source differ on purpose, so that the encoder crosspoint
    // shows which of them setupProResCapture used.
    route.monSource = GRV4VideoSource(29);
    route.vidDelay[0] = 1;
    // Opening has already taken board memory, so the test compares with the offset found here and
    // not with a fixed address.
    const unsigned start = device.memOffset;
    ASSERT_TRUE(device.setupProResCapture(route));
    EXPECT_EQ(device.proresBufferStart, start);
    // The area is 24 frames of 0x800000 bytes, 0xC000000 in total. Setting up the stage moves
    // memOffset past it, so calling it again claims another area.
    EXPECT_EQ(device.memOffset, start + 24u * 0x800000u);
    EXPECT_EQ(xp("proresEncoder", "A"), GRV4VideoSource(29));
    EXPECT_EQ(xp("proresEncoder", "B"), GRV4_VideoSource_Black);
    EXPECT_EQ(device.proresEncoderSrc[0], GRV4VideoSource(29));
    EXPECT_EQ(device.videoCodecDelay, 2);
    // The route's delay of 1 and the codec's delay of 2 add up to 3.
    EXPECT_EQ(device.videoSrcToFrameDelay, 3);
    EXPECT_TRUE(device.useProRes);
}

// The frame areas of the main region must end before the scaler's region, which starts at 0x20000000
// with the scaler's own memory and the conversion areas behind it.
struct MainAreaRow
{
    const char* name;
    int dataType;
    // Must equal what the stage really claims, since the test places the area by it. A change of
    // frame count or frame size in a stage has to be repeated here.
    unsigned bytes; // the area: 24 frames
    // A plain function pointer is enough because the lambdas in the rows capture nothing; each
    // gets the device as its argument.
    bool (*stage)(TavinDevice&);
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// MainAreaRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const MainAreaRow& row, std::ostream* os)
{
    *os << row.name;
}

class MainAreaTest : public RouteTest, public testing::WithParamInterface<MainAreaRow>
{
};

TEST_P(MainAreaTest, AreaMustEndBeforeTheScalerRegion)
{
    const MainAreaRow& row = GetParam();
    SetupSpec spec;
    spec.dataType = row.dataType;
    openCapture(spec);
    constexpr unsigned kScalerRegion = 0x20000000u;
    // With 24 frames of 0x800000 bytes the offset is 0x14000000 and the area ends at 0x20000000.
    // The end is exclusive, so this still fits.
    device.memOffset = kScalerRegion - row.bytes; // ends exactly where the scaler's region starts
    EXPECT_TRUE(row.stage(device));
    EXPECT_FALSE(logged(QString::fromLatin1(row.message)));
    // The offset is set anew because the first call has moved it. One byte higher, 0x14000001, the
    // end becomes 0x20000001 and the stage must refuse. This case comes second since the log is
    // expected to be free of the message until now.
    device.memOffset = kScalerRegion - row.bytes + 1; // its last byte would be the scaler's first
    EXPECT_FALSE(row.stage(device));
    EXPECT_TRUE(logged(QString::fromLatin1(row.message)));
}

INSTANTIATE_TEST_SUITE_P(Areas, MainAreaTest,
    testing::Values(MainAreaRow {"ProResCapture", DaxIdProRes422HQ, 24u * 0x800000u,
                        [](TavinDevice& d) {
                            RouteState route;
                            return d.setupProResCapture(route);
                        },
                        "Out of Memory at ProRes Buffer Config"},
        MainAreaRow {"ProResPlay", DaxIdProRes422HQ, 24u * 0x800000u,
            [](TavinDevice& d) {
                RouteState route;
                return d.setupProResPlay(route);
            },
            "Out of Memory at ProRes Buffer Config"},
        MainAreaRow {"UncompressedCapture", DaxIdYCbCr10, 24u * 0x800000u,
            [](TavinDevice& d) {
                RouteState route;
                // The uncompressed stage is given one source to work on, while the ProRes rows run
                // with an empty route.
                route.count = 1;
                return d.setupVideoCapture(route);
            },
            "Out of Memory at Frame Buffer 0 Config"}),
    [](const testing::TestParamInfo<MainAreaRow>& info) { return std::string(info.param.name); });

TEST_F(RouteTest, PlaybackRouteStartsAtTheDecoder)
{
    SetupSpec spec;
    spec.mode = DaxVideoDeviceSetup::Playback;
    spec.width = 4096;
    spec.height = 2160;
    spec.num = 25;
    spec.den = 1;
    spec.scan = DaxImageDesc::Progressive;
    spec.output = DaxIdQuadLink1_YCbCr;
    ASSERT_TRUE(device.open(0, makeSetup(spec), DaxVideoState()));
    RouteState route;
    ASSERT_TRUE(device.setupProResPlay(route));
    ASSERT_EQ(route.count, 4);
    for (int i = 0; i < 4; ++i) {
        // In playback the route begins at the decoder: its four outputs, 66 to 69, take the place
        // of the SDI inputs, and the monitor follows the first.
        EXPECT_EQ(route.vidSource[i], GRV4VideoSource(66 + i));
        EXPECT_EQ(route.vidDelay[i], 1);
    }
    EXPECT_EQ(route.monSource, GRV4VideoSource(66));
    // One step less than the 2 of the encoder in the capture test, so code that aligns sound or
    // timecode cannot use one figure for both directions.
    EXPECT_EQ(device.videoCodecDelay, 1);
    EXPECT_EQ(xp("sdiout[3]", "LinkA"), GRV4VideoSource(39));
    EXPECT_EQ(xp("dlout[3]", "Source"), GRV4VideoSource(69));
}

} // namespace

namespace {

// ---- loss of input during capture

class LossOfInputTest : public RouteTest
{
protected:
    void openQuadProResCapture()
    {
        // The four signals have to be present before openCapture, because open detects them and
        // routes the encoder. Four 1080p25 tiles make the 3840x2160p25 picture described in the
        // setup.
        for (int i = 0; i < 4; ++i)
            grv4sim::board().setSdiInput(i, signal(28));
        SetupSpec spec;
        spec.input = DaxIdQuadLink1_YCbCr;
        spec.output = DaxIdQuadLink1_YCbCr;
        spec.width = 3840;
        spec.height = 2160;
        spec.num = 25;
        spec.den = 1;
        spec.scan = DaxImageDesc::Progressive;
        openCapture(spec);
    }
};

TEST_F(LossOfInputTest, EncoderInputsGoToTheGeneratorsAndBack)
{
    openQuadProResCapture();
    ASSERT_TRUE(device.is4K);
    const char* inputs[] = {"A", "B", "C", "D"};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(xp("proresEncoder", inputs[i]), GRV4VideoSource(29 + i));
    // Remembered before the loss, to be compared after the restore.
    const GRV4VideoSource hdmi = xp("hdmiout", "A");

    // A loss of input exchanges the encoder inputs for generators so that recording goes on. The
    // outputs keep their normal sources, and the panel's input is set to black instead.
    device.routeCaptureTsg();
    const int generators[] = {86, 87, 86, 87};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(xp("proresEncoder", inputs[i]), GRV4VideoSource(generators[i]));
    EXPECT_EQ(xp("dlout[0]", "Source"), GRV4VideoSource(29));
    EXPECT_EQ(xp("hdmiout", "A"), GRV4VideoSource(29));
    EXPECT_EQ(grv4sim::board().setting("panel", "SetInputBlackEnable"), "true");
    EXPECT_TRUE(device.is4K); // the picture flags still describe the recorded picture
    EXPECT_TRUE(device.useProRes);

    device.routeRestore();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(xp("proresEncoder", inputs[i]), GRV4VideoSource(29 + i));
        // The restore is measured against dloutSrc, the sources remembered by the device. Whatever
        // changes an output for a while must leave these entries alone, or there is nothing right
        // to return to.
        EXPECT_EQ(grv4sim::board().crosspoint("dlout[" + std::to_string(i) + "]", "Source"), device.dloutSrc[i]);
    }
    EXPECT_EQ(xp("hdmiout", "A"), hdmi);
    EXPECT_EQ(grv4sim::board().setting("panel", "SetInputBlackEnable"), "false");
}

TEST_F(LossOfInputTest, TwoLossesThenARestoreGiveBackThePanelRate)
{
    openQuadProResCapture();
    const GRV4VideoRate rate = device.panelRate;
    ASSERT_NE(rate, GRV4_VideoRate_Unknown);
    device.routeCaptureTsg();
    // The second loss finds the panel already switched. It must not save the present rate over the
    // one kept from the first loss, or the restore would bring back the wrong rate.
    device.routeCaptureTsg();
    // One restore ends both losses; the calls are not counted.
    device.routeRestore();
    EXPECT_EQ(device.panelRate, rate);
    GRV4VideoRate shown = GRV4_VideoRate_Unknown;
    // The rate is also read back from the panel, since a correct panelRate alone would not show
    // that the driver was told. A result of 1 or more means the call worked.
    ASSERT_GE(device.panel->GetVideoFrameRate(shown), 1);
    EXPECT_EQ(shown, rate);
}

TEST_F(LossOfInputTest, NothingHappensOutsideAnOpenCapture)
{
    // First on a device that was not opened, where both calls must return without touching any
    // board object.
    device.routeCaptureTsg();
    device.routeRestore();
    SetupSpec play;
    play.mode = DaxVideoDeviceSetup::Playback;
    ASSERT_TRUE(device.open(0, makeSetup(play), DaxVideoState()));
    grv4sim::board().clearJournal();
    // In playback there is no input to lose, so these calls must leave the journal empty, even
    // though the board is open.
    device.routeCaptureTsg();
    device.routeRestore();
    device.routeSrcTsg();
    EXPECT_TRUE(grv4sim::board().journal().empty());
}

TEST_F(LossOfInputTest, LossSourceReplacesInputsOnly)
{
    // The mapping needs no open board. Inputs alternate between the generators: 29 and 31 become
    // 86, 30 and 32 become 87. Other sources, such as converter output 14, pass through unchanged.
    EXPECT_EQ(device.tsgLossSrc(GRV4VideoSource(31)), GRV4VideoSource(86));
    EXPECT_EQ(device.tsgLossSrc(GRV4VideoSource(30)), GRV4VideoSource(87));
    EXPECT_EQ(device.tsgLossSrc(GRV4VideoSource(14)), GRV4VideoSource(14));
    // This flag changes which sources count as inputs: 31 is now left alone, and 25 is replaced
    // instead.
    device.useRawConvert = true;
    EXPECT_EQ(device.tsgLossSrc(GRV4VideoSource(31)), GRV4VideoSource(31));
    EXPECT_EQ(device.tsgLossSrc(GRV4VideoSource(25)), GRV4VideoSource(87));
}

} // namespace

namespace {

// ---- sequencers

bool running(GRV4Sequencer* sequencer)
{
    GRV4SequencerStatus status;
    return sequencer && sequencer->GetStatus(status) >= 1 && status.state == 8;
}

TEST_F(RouteTest, ProResCaptureTracksOnTheMainSequencerWhichRuns)
{
    openCapture();
    EXPECT_NE(device.proresEncodertrk, nullptr);
    EXPECT_NE(device.timecodeReadtrk, nullptr);
    EXPECT_NE(device.ancExtractortrk, nullptr);
    EXPECT_NE(device.audCapturetrk, nullptr);
    EXPECT_NE(device.audPlaytrk, nullptr);
    // The decoder and the timecode writer belong to playback, and their tracks must stay null in
    // capture. Audio has both directions here, as the two checks above show.
    EXPECT_EQ(device.proresDecodertrk, nullptr);
    EXPECT_EQ(device.timecodeWritetrk, nullptr);
    EXPECT_EQ(device.seqInput, nullptr);
    // The same number as the frames in the ProRes area, so each queued entry can have a frame
    // buffer of its own.
    EXPECT_EQ(device.seq->queueSize(), 24);
    EXPECT_TRUE(running(device.seq));
}

TEST_F(RouteTest, PlaybackStartsOnlyTheInputSequencer)
{
    SetupSpec spec;
    spec.mode = DaxVideoDeviceSetup::Playback;
    ASSERT_TRUE(device.open(0, makeSetup(spec), DaxVideoState()));
    EXPECT_NE(device.proresDecodertrk, nullptr);
    EXPECT_NE(device.timecodeWritetrk, nullptr);
    EXPECT_NE(device.audPlaytrk, nullptr);
    EXPECT_EQ(device.audCapturetrk, nullptr);
    // An ASSERT, because the next line dereferences the pointer and would crash the whole test
    // program if it were null.
    ASSERT_NE(device.seqInput, nullptr);
    EXPECT_EQ(device.seqInput->queueSize(), 3);
    EXPECT_TRUE(running(device.seqInput));
    // Opening for playback starts the input sequencer but leaves the main one stopped, unlike
    // capture, where the main sequencer runs straight away.
    EXPECT_FALSE(running(device.seq));
    device.close();
    // Closing must reset the pointer as well, so that later calls can tell from it that there is
    // no sequencer.
    EXPECT_EQ(device.seq, nullptr);
}

} // namespace

namespace {

// ---- uncompressed stages

TEST_F(RouteTest, UncompressedCaptureTakesTheFirstSourceOnly)
{
    grv4sim::board().setSdiInput(0, signal(19));
    SetupSpec spec;
    spec.dataType = DaxIdYCbCr10;
    openCapture(spec);
    EXPECT_EQ(xp("fbcapture[0]", "Source"), GRV4VideoSource(29));
    // The unused capture channels are set to black explicitly, so they do not keep a source from
    // an earlier route.
    for (const char* idle : {"fbcapture[1]", "fbcapture[2]", "fbcapture[3]"})
        EXPECT_EQ(xp(idle, "Source"), GRV4_VideoSource_Black) << idle;
    EXPECT_GT(device.frameBufferFrameSize, 0u);
    // The bytes really used by a frame must fit into the slot reserved for it, or one frame would
    // run into the next.
    EXPECT_LE(device.frameBufferFrameSize, device.frameBufferSize);
    EXPECT_EQ(device.frameBufferStart[0], 18161664u);
    EXPECT_NE(device.vidCapturetrk[0], nullptr);
    // Without a codec nothing is added after the source reaches this stage, so both delays are
    // equal. In the ProRes capture test the codec's share comes on top.
    EXPECT_EQ(device.videoSrcToFrameDelay, device.videoSrcToCodecDelay);
}

TEST_F(RouteTest, UncompressedPlaybackStartsAtPlayerOne)
{
    SetupSpec spec;
    spec.mode = DaxVideoDeviceSetup::Playback;
    spec.dataType = DaxIdYCbCr8;
    ASSERT_TRUE(device.open(0, makeSetup(spec), DaxVideoState()));
    // Opening alone routes the whole path: frame buffer player 1, source 57, feeds the output and
    // the panel without a decoder in between.
    EXPECT_EQ(xp("dlout[0]", "Source"), GRV4VideoSource(57));
    EXPECT_EQ(xp("panel", "Source"), GRV4VideoSource(57));
    EXPECT_NE(device.vidPlaytrk[0], nullptr);
    EXPECT_EQ(grv4sim::board().setting("fbplay[1]", "SetVideoMode"), "1");
}

} // namespace

#include "inputconfig.h"

namespace {

TEST_F(RouteTest, DetectorsInputConfigIsUsedWithoutScanning)
{
    openCapture();
    GRV4SDIInputStatus status;
    status.valid = status.hardwarePresent = true;
    status.videoConfig.SetDefaultFormat(GRV4VideoFormat(28));
    // Built from the video configuration, so the format has to be set on the line before it.
    status.sdiTransport = GRV4SDITransport(status.videoConfig, 1, 0);
    auto* config = new InputConfig;
    config->setInputStatus(status);
    config->setActiveInputs(7); // more than the board has
    DaxVideoState state;
    // Attached before the state is given to the device, so that the device's own state already
    // carries the input configuration when setupInput looks for it.
    state.attachPrivateData(config);
    device.state = state;
    grv4sim::board().clearJournal();
    RouteState route;
    device.setupInput(route);
    EXPECT_TRUE(logged(QStringLiteral("Using state input config")));
    // Capped at the four inputs: a quad picture of 1080p25 links.
    EXPECT_EQ(route.count, 4);
    EXPECT_EQ(formatOf(device.videoInputConfig), GRV4VideoFormat(66));
    // No GetInputStatus call may appear: the configuration found by the detector replaces the
    // scan. No signal was set on the simulated board, so the route of four can come only from that
    // configuration.
    for (const auto& e : grv4sim::board().journal())
        EXPECT_NE(e.call, "GetInputStatus");
    // The alarm is cleared although the board itself reports no signal, because the attached
    // status counts as valid input.
    EXPECT_TRUE(hasAlarm(DaxIdAlarmNoVideoInput, DaxAlarm::Clear, QString()));
}

} // namespace

namespace {

// ---- output transports and crops

struct OutputRow
{
    const char* name;
    int sources;
    int outputs;
    int format;
    bool rgb;
    bool levelA;
    int outConvert;
    // Expected transport map as a number, compared with the text the simulated board records.
    int map;
    const char* dlout; // sources of dual-link outputs 1-4
    const char* crop;  // crop modes of SDI outputs 1-4
};

class OutputTransportTest : public RouteTest, public testing::WithParamInterface<OutputRow>
{
};

// The map depends on both the picture and the outputs for it. Format 33 is split over two links
// (map 2) when two outputs serve one source, but with one output it stays on a single cable as map
// 6 or 11, chosen by level A or B. Crops need the matching picture: the quad crop works on four
// 2048-wide sources, the 2K crop on one.
TEST_P(OutputTransportTest, LinksMapsAndCropsFollowTheSources)
{
    const OutputRow& row = GetParam();
    openCapture();
    // The setup is copied, changed and assigned back, and setupOutput reads it on the next call.
    // The board keeps what openCapture routed until then.
    DaxVideoDeviceSetup setup = device.setup;
    setup.setVideoOutputSDILevelA(row.levelA);
    setup.setVideoOutConvert(DaxId(row.outConvert));
    device.setup = setup;
    device.outputModeCount = row.outputs;
    device.isOutputModeRGB = row.rgb;
    RouteState route;
    route.count = row.sources;
    for (int i = 0; i < row.sources; ++i) {
        route.vidSource[i] = GRV4VideoSource(29 + i);
        route.vidConfig[i].SetDefaultFormat(GRV4VideoFormat(row.format));
        // RGB needs both settings, since the default format brings its own colour space and
        // sampling.
        if (row.rgb) {
            route.vidConfig[i].SetVideoColorSpace(GRV4_VideoColorSpace_RGB);
            route.vidConfig[i].SetVideoSampling(GRV4_VideoSampling_444);
        }
    }
    ASSERT_TRUE(device.setupOutput(route));

    // The expected values are lists separated by blanks, read one per output. In "29 8 29 8"
    // outputs 2 and 4 get 8, the black source, because the dual-link output before each of them
    // supplies both links.
    std::istringstream dlout(row.dlout);
    std::istringstream crop(row.crop);
    // Maps 2 and 3 are the two dual-link maps among the rows; the others put a whole picture on
    // each cable and must not mention link 2.
    const bool dualLink = row.map == 2 || row.map == 3;
    for (int i = 0; i < 4; ++i) {
        const std::string out = "sdiout[" + std::to_string(i) + "]";
        int source = 0;
        std::string mode;
        dlout >> source;
        crop >> mode;
        EXPECT_EQ(xp("dlout[" + std::to_string(i) + "]", "Source"), GRV4VideoSource(source)) << i;
        EXPECT_EQ(setting(out, "Set2kVideoCropMode"), mode) << out;
        const std::string config = setting(out, "SetVideoConfiguration");
        // The blank after the number matters: without it, looking for map 1 would also accept map
        // 11 or 12.
        EXPECT_NE(config.find("map " + std::to_string(row.map) + " "), std::string::npos) << out << ": " << config;
        // Outputs 2 and 4 carry link B of a dual-link picture.
        EXPECT_EQ(config.find("link 2") != std::string::npos, dualLink && i % 2 == 1) << out << ": " << config;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Outputs, OutputTransportTest, testing::Values(
    OutputRow {"HighRateYCbCrOnTwoLinks",   1, 2, 33, false, false, 0, 2,  "29 8 29 8",     "1 1 1 1"},
    OutputRow {"RgbPsfOnTwoLinks",          1, 2, 23, true,  false, 0, 3,  "29 8 29 8",     "1 1 1 1"},
    OutputRow {"InterlacedNeedsNoDualLink", 1, 2, 19, false, false, 0, 1,  "29 29 29 29",   "1 1 1 1"},
    OutputRow {"TwoSourcesOnOneOutput",     2, 1, 19, false, false, 0, 1,  "29 30 29 30",   "1 1 1 1"},
    OutputRow {"LevelARgb",                 1, 1, 23, true,  true,  0, 7,  "29 29 29 29",   "1 1 1 1"},
    OutputRow {"LevelBRgb",                 1, 1, 23, true,  false, 0, 12, "29 29 29 29",   "1 1 1 1"},
    OutputRow {"LevelA3GYCbCr",             1, 1, 33, false, true,  0, 6,  "29 29 29 29",   "1 1 1 1"},
    OutputRow {"LevelB3GYCbCr",             1, 1, 33, false, false, 0, 11, "29 29 29 29",   "1 1 1 1"},
    OutputRow {"Quad2048CropToQuadHd",      4, 4, 46, false, false, DaxIdConvert4KCropQHD, 1, "29 30 31 32", "4 3 4 3"},
    OutputRow {"Quad1920NeedsNoCrop",       4, 4, 28, false, false, DaxIdConvert4KCropQHD, 1, "29 30 31 32", "1 1 1 1"},
    OutputRow {"Single2048CentreCrop",      1, 1, 46, false, false, DaxIdConvert2KCropHD,  1, "29 29 29 29", "2 2 2 2"},
    OutputRow {"Quad2048IgnoresHdCrop",     4, 4, 46, false, false, DaxIdConvert2KCropHD,  1, "29 30 31 32", "1 1 1 1"}),
    [](const testing::TestParamInfo<OutputRow>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
