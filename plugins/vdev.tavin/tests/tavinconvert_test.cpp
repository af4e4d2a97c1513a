// Conversion stages through board memory on the simulated board: segmented frame, high-rate RGB, raw
// Bayer and the 4K HDMI output.
#include "boardfixture.h"

using namespace tavintest;

namespace {

// A route of `count` sources 29, 30 ... in `format`, one frame behind the source.
RouteState routeOf(int count, int format, bool rgb = false)
{
    RouteState route;
    route.count = count;
    for (int i = 0; i < count; ++i) {
        // Source ids run up from 29, so a route of four holds 29, 30, 31 and 32. The checks rely
        // on this: a source that still reads 29 + i was passed through, while 57 + i or 24 + i was
        // put there by a conversion stage.
        route.vidSource[i] = GRV4VideoSource(29 + i);
        route.vidConfig[i].SetDefaultFormat(GRV4VideoFormat(format));
        // The colour space is set apart from the format because the raw stage looks at both:
        // format 28 is converted when this flag is set and refused with a warning when it is not.
        if (rgb) {
            route.vidConfig[i].SetVideoColorSpace(GRV4_VideoColorSpace_RGB);
            route.vidConfig[i].SetVideoSampling(GRV4_VideoSampling_444);
        }
        // Starting from 1 instead of 0 shows that a stage adds its delay to the old value. One
        // more frame must give 2, two more must give 3.
        route.vidDelay[i] = 1;
    }
    route.monSource = route.vidSource[0];
    route.monConfig = route.vidConfig[0];
    route.monDelay = 1;
    return route;
}

std::string label(const char* widget, int i)
{
    // The text, for example fbcapture[2], must match the simulated board's object names exactly,
    // because xp and setting are asked for entries by that name.
    return std::string(widget) + "[" + std::to_string(i) + "]";
}

std::string frameConfig(int format, int pixel, int channel)
{
    return "format " + std::to_string(format) + " pixel " + std::to_string(pixel) + " channel " +
           std::to_string(channel);
}

bool touchedFrameBuffers()
{
    // rfind with position 0 is a starts-with test, so fbcapture[0] and fbcapture[3] both count.
    // The journal must be cleared after the board was opened, or calls from the opening would be
    // taken for calls of the stage under test.
    for (const auto& e : grv4sim::board().journal())
        if (e.object.rfind("fbcapture", 0) == 0 || e.object.rfind("fbplay", 0) == 0)
            return true;
    return false;
}

template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& info)
{
    // The row name becomes part of the test name, so it must be unique within its suite and hold
    // only letters, digits and underscores.
    return info.param.name;
}

// ---- segmented frame

struct PsfRow
{
    const char* name;
    int sources;
    int input;
    // The two flags allow one direction each and are passed on as they are. A progressive input
    // with only fromPsf set is left alone, as is a segmented input with neither flag.
    bool fromPsf;
    bool toPsf;
    int capture; // 0: nothing converted
    // The frame buffers work in the format of a single link, while the route carries the format of
    // the whole picture. For the quad row, input 62 is captured as 24, played as 29 and leaves the
    // route as 67; for one HD link, play and output are both 28.
    int play;
    int output;
};

class PsfConvertTest : public RouteTest, public testing::WithParamInterface<PsfRow>
{
};

TEST_P(PsfConvertTest, FrameBuffersTurnTheFormatIntoItsTwin)
{
    const PsfRow& row = GetParam();
    openCapture();
    RouteState route = routeOf(row.sources, row.input);
    grv4sim::board().clearJournal();
    // The same route is passed as input and output, so the stage has to take what it needs from an
    // entry before it overwrites it.
    ASSERT_TRUE(device.setupPsfConvert(route, route, row.fromPsf, row.toPsf));

    // A row without conversion still returns true. What counts here is that the route comes back
    // with its source, format and delay as they were and that no frame buffer was programmed.
    if (row.capture == 0) {
        EXPECT_FALSE(device.usePsfConvert);
        EXPECT_FALSE(touchedFrameBuffers());
        for (int i = 0; i < row.sources; ++i) {
            EXPECT_EQ(route.vidSource[i], GRV4VideoSource(29 + i));
            EXPECT_EQ(formatOf(route.vidConfig[i]), GRV4VideoFormat(row.input));
            EXPECT_EQ(route.vidDelay[i], 1);
        }
        return;
    }
    EXPECT_TRUE(device.usePsfConvert);
    EXPECT_EQ(device.convertCount, row.sources);
    EXPECT_EQ(device.fbCaptureCount, row.sources);
    EXPECT_EQ(device.fbPlayCount, row.sources);
    EXPECT_EQ(device.videoConvertDelay, 1);
    for (int i = 0; i < row.sources; ++i) {
        // The crosspoint on the board and the device's own record in fbcaptureSrc are checked
        // separately, because they are two copies of one fact and must not drift apart.
        EXPECT_EQ(xp(label("fbcapture", i), "Source"), GRV4VideoSource(29 + i));
        EXPECT_EQ(device.fbcaptureSrc[i], GRV4VideoSource(29 + i));
        EXPECT_EQ(setting(label("fbcapture", i), "SetFrameBufferConfiguration"), frameConfig(row.capture, 1, 1));
        EXPECT_EQ(setting(label("fbplay", i), "SetFrameBufferConfiguration"), frameConfig(row.play, 1, 1));
        // From here on the route takes its pictures from the players, 57 for the first source up
        // to 60 for the fourth, and the delay has grown from 1 to 2 by the stage's one frame.
        EXPECT_EQ(route.vidSource[i], GRV4VideoSource(57 + i));
        EXPECT_EQ(formatOf(route.vidConfig[i]), GRV4VideoFormat(row.output));
        EXPECT_EQ(route.vidDelay[i], 2);
    }
    // The monitor has to move to the converted first source as well. If it stayed on 29, it would
    // show a picture one frame ahead of the route.
    EXPECT_EQ(route.monSource, GRV4VideoSource(57));
    EXPECT_EQ(formatOf(route.monConfig), GRV4VideoFormat(row.output));
    EXPECT_EQ(route.monDelay, 2);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Formats, PsfConvertTest, testing::Values(
    PsfRow {"Hd25PsfToProgressive",       1, 23, true,  false, 23, 28, 28},
    PsfRow {"Quad2997PsfToProgressive",   4, 62, true,  false, 24, 29, 67},
    PsfRow {"Dci24PsfOnTwoSources",       2, 40, true,  false, 40, 45, 45},
    PsfRow {"ProgressiveToPsf",           1, 28, false, true,  28, 23, 23},
    PsfRow {"ProgressiveWithFromPsfOnly", 1, 28, true,  false,  0,  0,  0},
    PsfRow {"Interlaced",                 1, 19, true,  true,   0,  0,  0},
    PsfRow {"Hd720",                      1, 12, true,  true,   0,  0,  0},
    PsfRow {"NeitherWay",                 1, 23, false, false,  0,  0,  0}),
    rowName<PsfRow>);
// clang-format on

struct PsfCaptureRow
{
    const char* name;
    int camera;
    bool forceVfr;
    // Conversion is expected only for the row with camera 0 and no forced variable rate; either
    // one of the two is enough to prevent it.
    bool converted;
};

class PsfCaptureTest : public RouteTest, public testing::WithParamInterface<PsfCaptureRow>
{
};

// A camera's own frame cadence (or a forced variable rate) is recorded as it arrives.
TEST_P(PsfCaptureTest, CaptureConvertsUnlessACameraDrivesTheRecording)
{
    // The signal and the setup describe the same picture: format 23 is 1080 lines, segmented, at
    // 25 frames a second, which is what the 25/1 rate and the scan mode below ask for.
    grv4sim::board().setSdiInput(0, signal(23));
    SetupSpec spec;
    spec.num = 25;
    spec.den = 1;
    spec.scan = DaxImageDesc::ProgressiveSegmented;
    DaxVideoDeviceSetup setup = makeSetup(spec);
    setup.setCameraInput(DaxId(GetParam().camera));
    setup.setForceVFRRecord(GetParam().forceVfr);
    ASSERT_TRUE(device.open(0, setup, DaxVideoState()));
    EXPECT_EQ(device.usePsfConvert, GetParam().converted);
    // The encoder shows the result of the decision: 57 is the first player, so the picture went
    // through board memory, and 29 is the input itself.
    EXPECT_EQ(xp("proresEncoder", "A"), GRV4VideoSource(GetParam().converted ? 57 : 29));
    // The SDI outputs keep the segmented frames either way.
    EXPECT_EQ(xp("dlout[0]", "Source"), GRV4VideoSource(29));
}

INSTANTIATE_TEST_SUITE_P(Capture, PsfCaptureTest,
                         testing::Values(PsfCaptureRow {"NoCamera", 0, false, true},
                                         PsfCaptureRow {"Camera", DaxIdArriAlexa, false, false},
                                         PsfCaptureRow {"ForcedVfr", 0, true, false}),
                         rowName<PsfCaptureRow>);

TEST_F(RouteTest, EachPsfSourceHasAnAreaForTheWholeQueue)
{
    openCapture();
    RouteState route = routeOf(4, 62);
    // Each source needs room for one converted frame per queue entry. With frames of 0x880000
    // bytes and a depth of 24, that is 0xCC00000 bytes for one source.
    const unsigned area = device.convertBufferSize * unsigned(device.sequencerDepth);
    // The start has to be read before the call, since the stage moves scalerMemOffset forward as
    // it hands out the areas.
    const unsigned first = device.scalerMemOffset;
    ASSERT_TRUE(device.setupPsfConvert(route, route, true, false));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(device.convertBufferStart[i], first + unsigned(i) * area) << i;
        const std::string base = std::to_string(device.convertBufferStart[i]);
        // Capture and player of one source must share a base address, as that is the only link
        // between them: the player reads back what the capture wrote.
        EXPECT_EQ(setting(label("fbcapture", i), "SetFrameBufferBaseAddress"), base);
        EXPECT_EQ(setting(label("fbplay", i), "SetFrameBufferBaseAddress"), base);
    }
    // The offset must end behind all four areas, so that the next user of this region does not
    // overwrite frames waiting for conversion.
    EXPECT_EQ(device.scalerMemOffset, first + 4 * area);
}

TEST_F(RouteTest, PsfAreaThatDoesNotFitFailsTheStage)
{
    openCapture();
    RouteState route = routeOf(2, 23);
    // The first area ends exactly at the limit; the second does not fit.
    device.scalerMemOffset = 0x80000000u - device.convertBufferSize * unsigned(device.sequencerDepth);
    EXPECT_FALSE(device.setupPsfConvert(route, route, true, false));
    // The index in the message carries the proof: area 0, which ends at exactly 0x80000000, was
    // accepted, and area 1 was the first to be refused.
    EXPECT_TRUE(logged(QStringLiteral("Out of Memory at psf Convert Buffer 1 Config")));
    EXPECT_FALSE(device.usePsfConvert);
}

TEST_F(RouteTest, PsfWithoutSourcesWarnsAndCopies)
{
    openCapture();
    RouteState in;
    // The output starts with one source on purpose. Its count can only drop to 0 if the stage
    // really copies the empty input over it.
    RouteState out = routeOf(1, 23);
    EXPECT_TRUE(device.setupPsfConvert(in, out, true, false));
    EXPECT_EQ(out.count, 0);
    EXPECT_TRUE(logged(QStringLiteral("No sources to psf convert")));
}

// ---- high-rate RGB

struct RgbRow
{
    const char* name;
    int sources;
    int input;
    int play; // 0: not converted
    // Null means that no alarm may be raised, not that the alarm goes unchecked.
    const char* alarm;
};

class RgbConvertTest : public RouteTest, public testing::WithParamInterface<RgbRow>
{
};

TEST_P(RgbConvertTest, TwoLinksBecomeOnePictureAtTwiceTheRate)
{
    const RgbRow& row = GetParam();
    openCapture();
    RouteState route = routeOf(row.sources, row.input, true);
    // Only the first link gets 12 bits and full range, which shows how the output configuration is
    // made: the depth of link 0 is kept, while the range is no longer full after the conversion.
    route.vidConfig[0].SetVideoBitDepth(GRV4_VideoBitDepth_12);
    route.vidConfig[0].SetVideoColorRange(GRV4_VideoColorRange_Full);
    ASSERT_TRUE(device.setupRGBConvert(route, route));

    // This holds for every row. A pair whose format has no double-rate twin is also cut down to
    // its first link, so later stages see one source either way.
    EXPECT_EQ(route.count, 1);
    EXPECT_EQ(device.useRGBConvert, row.play != 0);
    EXPECT_EQ(device.is60p, row.play != 0);
    // The comparison with 0 also requires that openCapture leaves no alarms behind in the list.
    EXPECT_EQ(alarms.size(), row.alarm ? 1u : 0u);
    if (row.alarm) {
        EXPECT_TRUE(hasAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning, QString::fromLatin1(row.alarm)));
    }
    if (row.play == 0) {
        EXPECT_EQ(route.vidSource[0], GRV4VideoSource(29));
        EXPECT_EQ(formatOf(route.vidConfig[0]), GRV4VideoFormat(row.input));
        return;
    }
    EXPECT_EQ(route.vidSource[0], GRV4VideoSource(57));
    EXPECT_EQ(route.monSource, GRV4VideoSource(57));
    EXPECT_EQ(formatOf(route.vidConfig[0]), GRV4VideoFormat(row.play));
    EXPECT_TRUE(route.vidConfig[0].IsColorSpaceRGB());
    EXPECT_FALSE(route.vidConfig[0].IsColorRangeFull());
    GRV4VideoBitDepth depth = GRV4_VideoBitDepth_Unknown;
    route.vidConfig[0].GetVideoBitDepth(depth);
    EXPECT_EQ(depth, GRV4_VideoBitDepth_12);
    EXPECT_EQ(route.vidDelay[0], 2);
    EXPECT_EQ(route.monDelay, 2);
    // Both links write the one area on channel 1; player 1 reads it at the double rate.
    const std::string base = std::to_string(device.convertBufferStart[0]);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(xp(label("fbcapture", i), "Source"), GRV4VideoSource(29 + i));
        EXPECT_EQ(setting(label("fbcapture", i), "SetFrameBufferConfiguration"), frameConfig(row.input, 5, 1));
        EXPECT_EQ(setting(label("fbcapture", i), "SetFrameBufferBaseAddress"), base);
    }
    // The player names a different format for the same memory: two links at format 29 are read
    // back as one picture at 34, and two at 46 as one at 51.
    EXPECT_EQ(setting("fbplay[0]", "SetFrameBufferConfiguration"), frameConfig(row.play, 5, 1));
    EXPECT_EQ(setting("fbplay[0]", "SetFrameBufferBaseAddress"), base);
    // convertCount follows the two captured links here, not the single picture that comes out.
    EXPECT_EQ(device.fbCaptureCount, 2);
    EXPECT_EQ(device.fbPlayCount, 1);
    EXPECT_EQ(device.convertCount, 2);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Formats, RgbConvertTest, testing::Values(
    RgbRow {"Hd2997",          2, 29, 34, nullptr},
    RgbRow {"Dci25",           2, 46, 51, nullptr},
    RgbRow {"Hd24HasNoTwin",   2, 27,  0, "High rate RGB format not supported"},
    RgbRow {"OneLinkUntouched", 1, 29,  0, nullptr}),
    rowName<RgbRow>);
// clang-format on

// ---- raw Bayer

struct RawRow
{
    const char* name;
    // Three links give the same result as two, and two links at a rate the stage can't double are
    // handled like one, with a warning.
    int links;
    int input;
    bool crop;
    int capture;
    int play;
    // Four captures mean that two links are combined into a double-rate picture, two captures that
    // one link is used. is60p and convertCount (2 or 1) are checked against this number.
    int captures;
    // This is what the stage adds to the route's delay of 1: a single link ends at 2, a combined
    // pair at 3.
    int convertDelay;
    const char* alarm;
};

class RawConvertTest : public RouteTest, public testing::WithParamInterface<RawRow>
{
};

TEST_P(RawConvertTest, FramedMosaicIsStoredAndDebayeredIntoFourQuadrants)
{
    const RawRow& row = GetParam();
    openCapture();
    if (row.crop) {
        // The stage takes the crop from device.setup, not from an argument. The change is made
        // after opening, so the opening itself runs with the plain setup.
        DaxVideoDeviceSetup setup = device.setup;
        setup.setVideoInConvert(DaxId(DaxIdConvert4KCropQHD));
        device.setup = setup;
    }
    // Both flags are results of the stage. Clearing them first makes sure that a true value was
    // set by this call and was not left over from the opening.
    device.is4K = device.is60p = false;
    RouteState route = routeOf(row.links, row.input, true);
    // Raw frames come out of the main region counted by memOffset, unlike the segmented and HDMI
    // buffers, which use scalerMemOffset.
    const unsigned start = device.memOffset;
    ASSERT_TRUE(device.setupRawConvert(route, route));

    EXPECT_EQ(alarms.size(), row.alarm ? 1u : 0u);
    if (row.alarm) {
        EXPECT_TRUE(hasAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning, QString::fromLatin1(row.alarm)));
    }
    // This is expected for rows with an alarm too: the warning reports the refused double rate,
    // and the conversion goes on with one link.
    EXPECT_TRUE(device.useRawConvert);
    EXPECT_TRUE(device.is4K);
    EXPECT_EQ(device.is60p, row.captures == 4);
    EXPECT_EQ(device.convertCount, row.captures / 2);
    EXPECT_EQ(device.fbCaptureCount, row.captures);
    EXPECT_EQ(device.fbPlayCount, 4);
    EXPECT_EQ(device.frameBufferStart[0], start);
    // Every one of the 24 queue entries gets a fixed slot of 0xC00000 bytes, 0x12000000 in all.
    // The real frame size may be smaller, but must never be larger than a slot, or frames would
    // run into each other.
    EXPECT_EQ(device.memOffset, start + 24u * 0xC00000u);
    EXPECT_GT(device.rawBufferSize, 0u);
    EXPECT_LE(device.rawBufferSize, 0xC00000u);
    EXPECT_EQ(setting("bayerFramer[0]", "SetSourceConfiguration").rfind("format " + std::to_string(row.capture), 0), 0u)
        << setting("bayerFramer[0]", "SetSourceConfiguration");

    const std::string base = std::to_string(start);
    for (int i = 0; i < 4; ++i) {
        const std::string capture = label("fbcapture", i);
        if (i < row.captures) {
            // Framer 1 feeds captures 1 and 2, framer 2 captures 3 and 4, on channels 1 and 2.
            EXPECT_EQ(xp(capture, "Source"), GRV4VideoSource(i < 2 ? 6 : 7)) << capture;
            EXPECT_EQ(setting(capture, "SetFrameBufferConfiguration"), frameConfig(row.capture, 26, i % 2 + 1));
            EXPECT_EQ(setting(capture, "SetFrameBufferBaseAddress"), base);
        } else {
            // Captures that aren't needed must be recorded with source 0, so that they don't look
            // connected to a framer.
            EXPECT_EQ(device.fbcaptureSrc[i], GRV4VideoSource(0)) << capture;
        }
        // The four players read the same stored frame, and the channel number, 1 to 4, is what
        // gives each its own quadrant.
        EXPECT_EQ(setting(label("fbplay", i), "SetFrameBufferConfiguration"), frameConfig(row.play, 26, i + 1));
        EXPECT_EQ(setting(label("debayer", i), "SetColorPhase"), "3");
        EXPECT_EQ(setting(label("debayer", i), "crop"), row.crop ? "1" : "0");
        EXPECT_EQ(route.vidSource[i], GRV4VideoSource(24 + i));
        EXPECT_TRUE(route.vidConfig[i].IsColorSpaceRGB());
    }
    // The route grows or shrinks to four quadrants whatever the number of links was, so the code
    // behind it must use this count and not the number of inputs.
    EXPECT_EQ(route.count, 4);
    EXPECT_EQ(route.vidDelay[0], 1 + row.convertDelay);
    EXPECT_EQ(route.monDelay, 1 + row.convertDelay);
    EXPECT_EQ(route.monSource, GRV4VideoSource(24));
    // The device's own idea of the source has to change with the route, from the raw links to the
    // debayered picture.
    EXPECT_TRUE(device.videoSourceConfig == route.vidConfig[0]);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Formats, RawConvertTest, testing::Values(
    RawRow {"OneLinkDci25",        1, 46, false, 109, 119, 2, 1, nullptr},
    RawRow {"TwoLinksHd2997",      2, 29, false,  92, 105, 4, 2, nullptr},
    RawRow {"TwoLinksHd24",        2, 27, false,  90, 100, 2, 1, "Raw conversion of 48 fps not supported"},
    RawRow {"TwoLinksDci2398",     2, 44, false, 107, 117, 2, 1, "Raw conversion of 47.95 fps not supported"},
    RawRow {"ThreeLinksUseTwo",    3, 30, false,  93, 106, 4, 2, nullptr},
    RawRow {"CropForQuadHd",       1, 28, true,   91, 101, 2, 1, nullptr}),
    rowName<RawRow>);
// clang-format on

TEST_F(RouteTest, RawInputsItCannotConvertPassUnchanged)
{
    openCapture();
    struct Case
    {
        // The first route fails on its colour space although format 28 is convertible; the second
        // is RGB, but interlaced format 19 has no raw counterpart.
        RouteState route;
        const char* alarm;
    } cases[] = {
        {routeOf(1, 28, false), "Raw conversion source color space not RGB"},
        {routeOf(1, 19, true), "Unknown RAW video format"},
    };
    for (Case& c : cases) {
        // Alarms and journal are cleared for each case, so the second can't pass on what the first
        // left behind.
        alarms.clear();
        grv4sim::board().clearJournal();
        // A separate empty output shows that a refused route is copied across, which an in-place
        // call could not show.
        RouteState out;
        EXPECT_TRUE(device.setupRawConvert(c.route, out));
        EXPECT_TRUE(hasAlarm(DaxIdAlarmInvalidSelection, DaxAlarm::Warning, QString::fromLatin1(c.alarm))) << c.alarm;
        EXPECT_EQ(out.count, 1);
        EXPECT_EQ(out.vidSource[0], GRV4VideoSource(29));
        EXPECT_FALSE(device.useRawConvert);
        EXPECT_FALSE(touchedFrameBuffers());
    }
}

TEST_F(RouteTest, RawAreaThatDoesNotFitFailsTheStage)
{
    openCapture();
    RouteState route = routeOf(1, 28, true);
    // The raw frames belong to the main region, which ends where the scaler's region starts.
    device.memOffset = 0x20000000u - 24u * 0xC00000u + 1u;
    // The area takes 0x12000000 bytes and starts at 0x0E000001, so it ends one byte above
    // 0x20000000.
    EXPECT_FALSE(device.setupRawConvert(route, route));
    EXPECT_TRUE(logged(QStringLiteral("Out of Memory at Raw Buffer 0 Config")));
    EXPECT_FALSE(device.useRawConvert);
}

// ---- 4K HDMI

struct HdmiRow
{
    const char* name;
    int sources;
    int input;
    bool rgb;
    // The centre cut needs both the convert route here and the crop in outConvert; the crop alone
    // leaves the output uncut.
    int outRoute;
    int outConvert;
    const char* warning; // set: the stage was skipped with this warning
    // The HDMI output is switched off when no matching format exists. Too few sources only skip
    // the stage and leave the output as it was.
    bool disabled;
    bool centreCut;
};

class Hdmi4kTest : public RouteTest, public testing::WithParamInterface<HdmiRow>
{
};

TEST_P(Hdmi4kTest, FourQuadrantsShareOneBufferForTwoPlayers)
{
    const HdmiRow& row = GetParam();
    openCapture();
    DaxVideoDeviceSetup setup = device.setup;
    setup.setVideoOutRoute(DaxId(row.outRoute));
    setup.setVideoOutConvert(DaxId(row.outConvert));
    device.setup = setup;
    RouteState route = routeOf(row.sources, row.input, row.rgb);
    grv4sim::board().clearJournal();
    // A skipped stage still returns true, so the warning and the flag have to tell the two
    // outcomes apart.
    ASSERT_TRUE(device.setup4kHDMI(route));

    EXPECT_EQ(setting("hdmiout", "DisableOutput"), row.disabled ? "disabled" : "");
    if (row.warning) {
        EXPECT_FALSE(device.use4kHDMI);
        EXPECT_FALSE(touchedFrameBuffers());
        EXPECT_TRUE(logged(QString::fromLatin1(row.warning)));
        return;
    }
    // The expected formats are looked up in two steps, from the link to its quad format and from
    // there to the HDMI format. Inputs that are HD links and inputs that are quad already can
    // therefore share the checks.
    const GRV4VideoFormat quad = GRV4VideoFormatInfo::GetQuadFormat(GRV4VideoFormat(row.input));
    const GRV4VideoFormat hdmi = GRV4VideoFormatInfo::Get4KHDMIFormat(quad);
    const int pixel = row.rgb ? 5 : 2;
    const std::string base = std::to_string(device.hdmiBufferStart);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(xp(label("fbcapture", i), "Source"), GRV4VideoSource(29 + i));
        EXPECT_EQ(setting(label("fbcapture", i), "SetFrameBufferConfiguration"), frameConfig(quad, pixel, i + 1));
        EXPECT_EQ(setting(label("fbcapture", i), "SetFrameBufferBaseAddress"), base);
    }
    // Two players are enough to read what four captures wrote; all six share one base address and
    // differ in format and channel.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(setting(label("fbplay", i), "SetFrameBufferConfiguration"), frameConfig(hdmi, pixel, i + 1));
        EXPECT_EQ(setting(label("fbplay", i), "SetFrameBufferBaseAddress"), base);
    }
    EXPECT_EQ(setting("hdmiout", "SetCenterCut"), row.centreCut ? "true" : "false");
    EXPECT_TRUE(device.use4kHDMI);
    EXPECT_EQ(device.fbCaptureCount, 4);
    EXPECT_EQ(device.fbPlayCount, 2);
    EXPECT_EQ(device.convertCount, 4);
    // The route itself goes on unchanged.
    EXPECT_EQ(route.vidSource[0], GRV4VideoSource(29));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Routes, Hdmi4kTest, testing::Values(
    HdmiRow {"TwoSourcesLeaveHdmiAlone", 2, 66, false, 0, 0, "Not enough sources to 4K HDMI", false, false},
    HdmiRow {"QuadYCbCr",                4, 66, false, 0, 0, nullptr, false, false},
    HdmiRow {"QuadRgb",                  4, 81, true,  0, 0, nullptr, false, false},
    HdmiRow {"QuadFromHdLinks",          4, 28, false, 0, 0, nullptr, false, false},
    HdmiRow {"CentreCutForQuadHdCrop",   4, 66, false, DaxIdOutputConvert, DaxIdConvert4KCropQHD, nullptr, false, true},
    HdmiRow {"CropNeedsTheConvertRoute", 4, 66, false, 0, DaxIdConvert4KCropQHD, nullptr, false, false},
    HdmiRow {"InterlacedHasNoQuad",      4, 19, false, 0, 0, "Bad 4k hdmi capture format", true, false},
    HdmiRow {"Quad4795HasNoHdmiFormat",  4, 69, false, 0, 0, "Unsupported 4k hdmi playback format", true, false}),
    rowName<HdmiRow>);
// clang-format on

TEST_F(RouteTest, HdmiBufferThatDoesNotFitFailsTheStage)
{
    openCapture();
    RouteState route = routeOf(4, 66);
    // The whole ring of hdmiBufferCount frames is reserved at once, and this start makes it end
    // one byte above the limit.
    device.scalerMemOffset = 0x80000000u - device.hdmiBufferSize * device.hdmiBufferCount + 1u;
    EXPECT_FALSE(device.setup4kHDMI(route));
    EXPECT_TRUE(logged(QStringLiteral("Out of Memory for hdmi convert buffer")));
}

} // namespace
