// Route modes end to end on the simulated board: every mode for HD, 2K and quad 4K set-ups and with each
// conversion, the tracks each gets, memory areas that never overlap, and the track advances.
#include "boardfixture.h"

#include <sstream>

using namespace tavintest;

namespace {

// A null sequencer counts as not running, so callers need no check of their own. The order of the
// conditions matters: state is read after GetStatus has reported 1 or more, because status is not
// filled in before that.
bool running(GRV4Sequencer* sequencer)
{
    GRV4SequencerStatus status;
    return sequencer && sequencer->GetStatus(status) >= 1 && status.state == 8;
}

// The tracks and helper sequencers the board object holds, by short name.
std::vector<std::pair<std::string, GRV4Track*>> tracksOf(const TavinDevice& d)
{
    // The pointers are borrowed and copied at the time of the call, null where the route has no
    // such track, so the list must be taken again once tracks are rebuilt. The order here fixes
    // the word order in trackList and so in the expected strings of ModeRow.
    return {{"cvtcap0", d.cvtCapturetrk[0]}, {"cvtcap1", d.cvtCapturetrk[1]}, {"cvtplay", d.cvtPlaytrk},
            {"enc", d.proresEncodertrk},     {"dec", d.proresDecodertrk},     {"vcap", d.vidCapturetrk[0]},
            {"vplay", d.vidPlaytrk[0]},      {"tcread", d.timecodeReadtrk},   {"tcwrite", d.timecodeWritetrk},
            {"audcap", d.audCapturetrk},     {"audplay", d.audPlaytrk},       {"anc", d.ancExtractortrk}};
}

// The result is compared as exact text, so a surplus track fails a row just as a missing one does.
// For ProResPlayHd the tracks give "dec tcwrite audplay anc" and the helper sequencer then adds "
// seqInput".
std::string trackList(const TavinDevice& d)
{
    std::string list;
    for (const auto& [name, track] : tracksOf(d))
        if (track)
            list += (list.empty() ? "" : " ") + name;
    // The leading space relies on a track name already being in the list, which holds for the mode
    // rows: they all expect at least audplay.
    if (d.seqInput)
        list += " seqInput";
    if (d.seqHDMI)
        list += " seqHDMI";
    return list;
}

// A half-open range: end is the first byte after the area, so one area may start exactly where
// another ends. 64-bit fields let an area that runs past the 32-bit range show its true end
// instead of wrapping.
struct Area
{
    std::string name;
    unsigned long long start;
    unsigned long long end;
};

// Every board-memory area the open set aside, each as large as the queue of the sequencer that fills it.
std::vector<Area> memoryAreas(const TavinDevice& d)
{
    // The main sequencer is dereferenced here, so the device must have been opened successfully
    // first. Holding the depth in 64 bits also makes the products below 64-bit.
    const unsigned long long depth = unsigned(d.seq->queueSize());
    std::vector<Area> areas;
    auto add = [&](std::string name, unsigned start, unsigned long long bytes) {
        areas.push_back({std::move(name), start, start + bytes});
    };
    // The panel, audio and scaler sizes already cover the whole area and are not multiplied by a
    // queue depth, unlike the per-frame sizes further down.
    add("panel", d.panelBufferStart, d.panelBufferSize);
    add("audio", d.audioBufferStart, d.audioBufferSize);
    // The depth depends on direction: sequencerDepth in capture, seqInputDepth in playback, where
    // the separate input sequencer exists. The 1ull factor comes first so that the multiplication
    // is done in 64 bits.
    add("anc", d.ancExtBufferStart,
        1ull * d.ancExtBufferSize * unsigned(d.setup.isInCapture() ? d.sequencerDepth : d.seqInputDepth));
    add("scaler", d.scalerBufferStart, d.scalerBufferSize);
    if (d.useProRes)
        add("prores", d.proresBufferStart, depth * d.proresBufferSize);
    if (d.useFrameBuffer)
        for (int i = 0; i < (d.setup.isInCapture() ? d.fbCaptureCount : d.fbPlayCount); ++i)
            add("frame" + std::to_string(i), d.frameBufferStart[i], depth * d.frameBufferSize);
    // The raw area begins at frameBufferStart[0] with the same size as "frame0". A route that set
    // both useRawConvert and useFrameBuffer would therefore be reported as overlapping, so the two
    // must exclude each other.
    if (d.useRawConvert)
        add("raw", d.frameBufferStart[0], depth * d.frameBufferSize);
    if (d.usePsfConvert)
        for (int i = 0; i < d.convertCount; ++i)
            add("psf" + std::to_string(i), d.convertBufferStart[i], depth * d.convertBufferSize);
    // RGB conversion is counted as one area whatever convertCount says, while PsF gets one per
    // conversion. Both begin at convertBufferStart[0], so they cannot be in use together without
    // an overlap being reported.
    if (d.useRGBConvert)
        add("rgb", d.convertBufferStart[0], depth * d.convertBufferSize);
    // The HDMI sequencer has its own queue, so its depth is used and not that of the main
    // sequencer. With the two frames the mode test expects, the area is twice hdmiBufferSize.
    // seqHDMI must exist whenever use4kHDMI is set.
    if (d.use4kHDMI)
        add("hdmi", d.hdmiBufferStart, 1ull * unsigned(d.seqHDMI->queueSize()) * d.hdmiBufferSize);
    return areas;
}

// One route set-up with its expected outcome. The fields down to forcePsfOutput describe the input
// signals and the setup, the last three what the open must produce. Rows are filled by position,
// so a new field must be added in the same place in each row.
struct ModeRow
{
    // Becomes the test's name suffix, so it must be unique within the suite and made of characters
    // googletest accepts there.
    const char* name;
    DaxVideoDeviceSetup::Mode mode;
    int dataType;
    int input;
    int output;
    int width, height, num, den;
    DaxImageDesc::ScanMode scan;
    // Zero leaves the inputs without a signal set by this test, as playback rows do. In the
    // two-link rows the expected tracks gain cvtcap1.
    int links; // SDI inputs carrying `sdiFormat`
    int sdiFormat;
    GRV4TransportMap map;
    bool rgb;
    // Asking for full raster does not by itself bring seqHDMI: the progressive quad ProRes rows
    // expect it, the PsF and raw rows with the same setting do not.
    int hdmiMode;
    // Makes progressive material take the PsF conversion on output: the row that sets it expects
    // cvtcap0 and cvtplay, and dlout[0] fed from 57 instead of 66, while the panel stays on 66.
    bool forcePsfOutput;
    // In the rows, 1 and 2 are ProRes capture and playback, 3 and 4 uncompressed capture and
    // playback, and 5 the raw pass-through. Raw input with a ProRes data type still counts as 1.
    int routeMode;
    const char* tracks;
    // A partial list: crosspoints not named here go unchecked, whereas the track list must match
    // in full.
    const char* crosspoints; // "widget.input=source ..."
};

class RouteModeTest : public RouteTest, public testing::WithParamInterface<ModeRow>
{
};

TEST_P(RouteModeTest, OpensEndToEnd)
{
    // The simulated board gets its ring size and input signals before the open, so that the route
    // is chosen with them in place. RawPassWithoutInput shows the effect: without a signal the
    // conversion tracks are absent.
    const ModeRow& row = GetParam();
    grv4sim::board().setProResRingSize(4);
    for (int i = 0; i < row.links; ++i)
        grv4sim::board().setSdiInput(i, signal(row.sdiFormat, row.map, row.rgb));
    SetupSpec spec;
    spec.mode = row.mode;
    spec.dataType = row.dataType;
    spec.input = row.input;
    spec.output = row.output;
    spec.width = row.width;
    spec.height = row.height;
    spec.num = row.num;
    spec.den = row.den;
    spec.scan = row.scan;
    DaxVideoDeviceSetup setup = makeSetup(spec);
    setup.setHdmiOutputMode(DaxId(row.hdmiMode));
    setup.setForcePSFOutput(row.forcePsfOutput);
    // A failed open ends the test here, since the checks below dereference objects that the open
    // creates.
    ASSERT_TRUE(device.open(0, setup, DaxVideoState()));

    EXPECT_EQ(device.routeMode, row.routeMode);
    EXPECT_EQ(trackList(device), row.tracks);
    // The main sequencer runs from the open in capture; playback starts it later.
    EXPECT_EQ(running(device.seq), row.mode == DaxVideoDeviceSetup::Capture);
    // This block is skipped when there is no HDMI sequencer; whether there should be one was
    // settled by the track list above.
    if (device.seqHDMI) {
        EXPECT_TRUE(running(device.seqHDMI));
        EXPECT_EQ(device.seqHDMI->queueSize(), 2);
    }

    std::istringstream wanted(row.crosspoints);
    for (std::string item; wanted >> item;) {
        // Splits at the first dot and the equals sign. In "dlout[0].Source=29" they sit at 8 and
        // 15, giving widget "dlout[0]", an input name of 15 - 8 - 1 = 6 characters, "Source", and
        // source 29.
        const auto dot = item.find('.');
        const auto eq = item.find('=');
        EXPECT_EQ(xp(item.substr(0, dot), item.substr(dot + 1, eq - dot - 1).c_str()),
                  GRV4VideoSource(std::stoi(item.substr(eq + 1))))
            << item;
    }

    const std::vector<Area> areas = memoryAreas(device);
    for (std::size_t a = 0; a < areas.size(); ++a) {
        // An area may end exactly at the 2 GiB limit, because end lies one past its last byte.
        EXPECT_LE(areas[a].end, 0x80000000ull) << areas[a].name;
        // Starting at a + 1 compares each pair once and keeps an area from being compared with
        // itself. One of the two must end at or before the start of the other.
        for (std::size_t b = a + 1; b < areas.size(); ++b)
            EXPECT_TRUE(areas[a].end <= areas[b].start || areas[b].end <= areas[a].start)
                << areas[a].name << " overlaps " << areas[b].name;
    }
}

// Short aliases that keep each row of the tables below to a few lines.
constexpr auto C = DaxVideoDeviceSetup::Capture;
constexpr auto P = DaxVideoDeviceSetup::Playback;
constexpr auto I = DaxImageDesc::Interlaced;
constexpr auto Pr = DaxImageDesc::Progressive;
constexpr auto S = DaxImageDesc::ProgressiveSegmented;
constexpr auto SL = GRV4_TransportMap_SingleLink;
constexpr auto G3 = GRV4_TransportMap_3Ga_4444_10Bit;
constexpr int HQ = DaxIdProRes422HQ;
constexpr int Y10 = DaxIdYCbCr10;
constexpr int Full = DaxIdFullRaster;
constexpr int Quad = DaxIdQuadLink1_YCbCr;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Modes, RouteModeTest, testing::Values(
    ModeRow {"ProResCaptureHd", C, HQ, DaxIdSDI1, DaxIdSDI1, 1920, 1080, 30000, 1001, I, 1, 19, SL, false, 0, false, 1,
             "enc tcread audcap audplay anc", "proresEncoder.A=29 dlout[0].Source=29 panel.Source=29"},
    ModeRow {"ProResCapture2K", C, HQ, DaxIdSDI1, DaxIdSDI1, 2048, 1080, 25, 1, Pr, 1, 46, SL, false, 0, false, 1,
             "enc tcread audcap audplay anc", "proresEncoder.A=29 dlout[0].Source=29"},
    ModeRow {"ProResCaptureQuad4KFullRaster", C, HQ, Quad, Quad, 3840, 2160, 25, 1, Pr, 4, 28, SL, false, Full, false, 1,
             "cvtcap0 cvtplay enc tcread audcap audplay anc seqHDMI",
             "proresEncoder.D=32 fbcapture[3].Source=32 dlout[3].Source=32 hdmiout.A=8"},
    ModeRow {"ProResCaptureQuadPsf", C, HQ, Quad, Quad, 3840, 2160, 25, 1, S, 4, 18, SL, false, Full, false, 1,
             "cvtcap0 cvtplay enc tcread audcap audplay anc",
             "proresEncoder.A=57 proresEncoder.D=60 fbcapture[3].Source=32 dlout[0].Source=29"},
    ModeRow {"ProResCaptureDualLinkRgbHighRate", C, DaxIdProRes4444, DaxIdDualLink1_RGB, DaxIdSDI1, 1920, 1080, 60000, 1001,
             Pr, 2, 29, G3, true, 0, false, 1, "cvtcap0 cvtcap1 cvtplay enc tcread audcap audplay anc",
             "fbcapture[0].Source=29 fbcapture[1].Source=30 proresEncoder.A=57 csc[0].Input=57"},
    ModeRow {"ProResCaptureRawOneLink", C, HQ, DaxIdSDI1_Raw, Quad, 4096, 2160, 25, 1, Pr, 1, 46, SL, true, Full, false, 1,
             "cvtcap0 cvtplay enc tcread audcap audplay anc",
             "fbcapture[0].Source=6 fbcapture[1].Source=6 proresEncoder.A=24 proresEncoder.D=27"},
    ModeRow {"ProResPlayHd", P, HQ, DaxIdSDI1, DaxIdSDI1, 1920, 1080, 30000, 1001, I, 0, 0, SL, false, 0, false, 2,
             "dec tcwrite audplay anc seqInput", "dlout[0].Source=66 panel.Source=66"},
    ModeRow {"ProResPlay2K", P, HQ, DaxIdSDI1, DaxIdSDI1, 2048, 1080, 25, 1, Pr, 0, 0, SL, false, 0, false, 2,
             "dec tcwrite audplay anc seqInput", "dlout[0].Source=66"},
    ModeRow {"ProResPlayQuad4KFullRaster", P, HQ, DaxIdSDI1, Quad, 4096, 2160, 25, 1, Pr, 0, 0, SL, false, Full, false, 2,
             "cvtcap0 cvtplay dec tcwrite audplay anc seqInput seqHDMI",
             "dlout[3].Source=69 fbcapture[0].Source=66 fbcapture[3].Source=69"},
    ModeRow {"ProResPlayQuadPsf", P, HQ, DaxIdSDI1, Quad, 3840, 2160, 25, 1, S, 0, 0, SL, false, Full, false, 2,
             "cvtcap0 cvtplay dec tcwrite audplay anc seqInput", "fbcapture[0].Source=66 dlout[0].Source=57"},
    ModeRow {"ProResPlayForcedPsfOutput", P, HQ, DaxIdSDI1, DaxIdSDI1, 1920, 1080, 25, 1, Pr, 0, 0, SL, false, 0, true, 2,
             "cvtcap0 cvtplay dec tcwrite audplay anc seqInput",
             "fbcapture[0].Source=66 dlout[0].Source=57 panel.Source=66"},
    ModeRow {"VideoCaptureHd", C, Y10, DaxIdSDI1, DaxIdSDI1, 1920, 1080, 30000, 1001, I, 1, 19, SL, false, 0, false, 3,
             "vcap tcread audcap audplay anc", "fbcapture[0].Source=29 dlout[0].Source=29"},
    ModeRow {"VideoCapture2K", C, Y10, DaxIdSDI1, DaxIdSDI1, 2048, 1080, 25, 1, Pr, 1, 46, SL, false, 0, false, 3,
             "vcap tcread audcap audplay anc", "fbcapture[0].Source=29"},
    ModeRow {"VideoCaptureQuad4K", C, Y10, Quad, Quad, 3840, 2160, 25, 1, Pr, 4, 28, SL, false, 0, false, 3,
             "vcap tcread audcap audplay anc", "fbcapture[0].Source=29 fbcapture[1].Source=8 dlout[3].Source=32"},
    ModeRow {"VideoPlayHd", P, Y10, DaxIdSDI1, DaxIdSDI1, 1920, 1080, 30000, 1001, I, 0, 0, SL, false, 0, false, 4,
             "vplay tcwrite audplay anc seqInput", "dlout[0].Source=57"},
    ModeRow {"VideoPlay2K", P, Y10, DaxIdSDI1, DaxIdSDI1, 2048, 1080, 25, 1, Pr, 0, 0, SL, false, 0, false, 4,
             "vplay tcwrite audplay anc seqInput", "dlout[0].Source=57"},
    ModeRow {"VideoPlayQuad4K", P, Y10, DaxIdSDI1, Quad, 4096, 2160, 25, 1, Pr, 0, 0, SL, false, 0, false, 4,
             "vplay tcwrite audplay anc seqInput", "dlout[0].Source=57"},
    ModeRow {"RawPassOneLinkHd", C, Y10, DaxIdSDI1_Raw, Quad, 1920, 1080, 25, 1, Pr, 1, 28, SL, true, 0, false, 5,
             "cvtcap0 cvtplay audcap audplay", "fbcapture[0].Source=6 csc[0].Input=24 csc[3].Input=27 dlout[0].Source=14"},
    ModeRow {"RawPassOneLink2K", C, Y10, DaxIdSDI1_Raw, Quad, 2048, 1080, 25, 1, Pr, 1, 46, SL, true, 0, false, 5,
             "cvtcap0 cvtplay audcap audplay", "fbcapture[1].Source=6 scaler.A=24"},
    ModeRow {"RawPassTwoLinks", C, Y10, DaxIdDualLink1_Raw, Quad, 1920, 1080, 30000, 1001, Pr, 2, 29, G3, true, 0, false,
             5, "cvtcap0 cvtcap1 cvtplay audcap audplay", "fbcapture[0].Source=6 fbcapture[2].Source=7 csc[0].Input=24"},
    ModeRow {"RawPassWithoutInput", C, Y10, DaxIdSDI1_Raw, DaxIdSDI1, 1920, 1080, 25, 1, Pr, 0, 0, SL, false, 0, false, 5,
             "audcap audplay", "fbcapture[0].Source=8 dlout[0].Source=29 csc[0].Input=8"}),
    [](const testing::TestParamInfo<ModeRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(RouteTest, Hdmi4kSequencerFreeRunsWithTwoFrames)
{
    // Data type and input are left at the defaults of SetupSpec; what matters here is 4096x2160
    // progressive playback to a quad link with full-raster HDMI.
    SetupSpec spec;
    spec.mode = DaxVideoDeviceSetup::Playback;
    spec.output = DaxIdQuadLink1_YCbCr;
    spec.width = 4096;
    spec.height = 2160;
    spec.num = 25;
    spec.den = 1;
    spec.scan = DaxImageDesc::Progressive;
    DaxVideoDeviceSetup setup = makeSetup(spec);
    setup.setHdmiOutputMode(DaxId(DaxIdFullRaster));
    ASSERT_TRUE(device.open(0, setup, DaxVideoState()));
    ASSERT_NE(device.seqHDMI, nullptr);
    // The size is asserted, not just expected, because the next line indexes the list.
    ASSERT_EQ(device.seqHDMI->tracks().size(), 2u);
    EXPECT_EQ(device.seqHDMI->tracks()[0], device.cvtCapturetrk[0]);
    EXPECT_EQ(device.cvtCapturetrk[0]->widgets().size(), 4u);
    // The capture side has an advance one higher than the playback side, 1 against 0, and moves
    // frames within the board without handing them to the host.
    EXPECT_EQ(device.cvtCapturetrk[0]->advance(), 1);
    EXPECT_FALSE(device.cvtCapturetrk[0]->transfers());
    EXPECT_EQ(device.cvtPlaytrk->widgets().size(), 2u);
    EXPECT_EQ(device.cvtPlaytrk->advance(), 0);
    EXPECT_EQ(device.seqHDMI->clockSource(), GRV4_InterruptSource_VideoOutputFrame);
    // The last SetSequencerMode call on this sequencer decides, since later matches overwrite
    // earlier ones. Without such a call the flag stays false and the test fails.
    bool freeRun = false;
    for (const auto& e : grv4sim::board().journal())
        if (e.object == device.seqHDMI->label() && e.call == "SetSequencerMode")
            freeRun = e.args == "2";
    EXPECT_TRUE(freeRun);
    // The monitor stage leaves the HDMI output to the 4K path.
    EXPECT_EQ(xp("hdmiout", "A"), GRV4_VideoSource_Black);
    EXPECT_EQ(grv4sim::board().setting("fbplay[1]", "SetVideoMode"), "1");
}

// ---- track advances

struct AdvanceRow
{
    const char* name;
    DaxVideoDeviceSetup::Mode mode;
    // Selects at most one of the three conversion flags; 0 matches none of the letters and clears
    // them all.
    char conversion; // 'r' raw, 'g' RGB, 'p' PsF, 0 none
    int convertCount;
    // Frame delays written over those the open worked out, so the expected advances depend on
    // known numbers.
    int outDelay, monDelay, frameDelay, toConvertDelay, convertDelay;
    int inputFormat;       // 0: keep the open's
    // Unlisted tracks are not checked, so a row can name just those it is about.
    const char* advances;  // "track=advance ..."
    // True in the rows with two conversion capture tracks, false in the others.
    bool syncStart;
};

class TrackAdvanceTest : public RouteTest, public testing::WithParamInterface<AdvanceRow>
{
};

// In ProResCapture the longest delay is the monitor's 5, so audcap gets 5, enc 5 - 4 = 1 and
// audplay 5 - 3 = 2. In the conversion rows the longest is 4, and cvtplay fits 4 less both convert
// delays: Psf gives 4 - 1 - 1 = 2. With one conversion cvtcap0 is one above cvtplay; with two,
// cvtcap0 and cvtcap1 are three and four above.
TEST_P(TrackAdvanceTest, TracksLineUpOnTheLongestDelay)
{
    const AdvanceRow& row = GetParam();
    SetupSpec spec;
    spec.mode = row.mode;
    ASSERT_TRUE(device.open(0, makeSetup(spec), DaxVideoState()));
    // The open has already built sequencers for its own route. They are released before the fields
    // change, and initSequencer then builds new ones from the values set below; setting those
    // before the open would risk losing them.
    device.releaseSequencers();
    device.useRawConvert = row.conversion == 'r';
    device.useRGBConvert = row.conversion == 'g';
    device.usePsfConvert = row.conversion == 'p';
    device.convertCount = row.convertCount;
    device.videoSrcToOutDelay = row.outDelay;
    device.videoSrcToMonDelay = row.monDelay;
    device.videoSrcToFrameDelay = row.frameDelay;
    device.videoSrcToConvertDelay = row.toConvertDelay;
    device.videoConvertDelay = row.convertDelay;
    if (row.inputFormat)
        device.videoInputConfig.SetDefaultFormat(GRV4VideoFormat(row.inputFormat));
    grv4sim::board().clearJournal();
    ASSERT_TRUE(device.initSequencer());

    std::istringstream wanted(row.advances);
    // Taken after initSequencer, because pointers from before the release would be stale.
    const auto tracks = tracksOf(device);
    for (std::string item; wanted >> item;) {
        const auto eq = item.find('=');
        const std::string name = item.substr(0, eq);
        const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.first == name; });
        // Stops on a misspelt name or an absent track before the next line dereferences it.
        ASSERT_TRUE(it != tracks.end() && it->second) << name;
        EXPECT_EQ(it->second->advance(), std::stoi(item.substr(eq + 1))) << name;
    }
    if (row.conversion == 'r') {
        // The first raw capture track hands frames to the host when the route captures video.
        EXPECT_EQ(device.cvtCapturetrk[0]->transfers(), device.useProRes || device.useFrameBuffer);
        // Present in the two-link row, absent with one link. cvtCapturetrk[0] needs no such check,
        // since both raw rows list cvtcap0 and the loop above has asserted it.
        if (device.cvtCapturetrk[1]) {
            EXPECT_FALSE(device.cvtCapturetrk[1]->transfers());
        }
    }
    // The board's clock stands still here, so a synchronised start shows as its timed-out wait.
    const QStringList lines = logTexts(QStringLiteral("Added the Ancillary Extractor"));
    EXPECT_EQ(lines.contains(QStringLiteral("Sequencer sync start wait for sdi input interrupt failed")), row.syncStart);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Delays, TrackAdvanceTest, testing::Values(
    AdvanceRow {"ProResCapture",  C, 0, 0, 3, 5, 4, 0, 0,  0, "enc=1 audplay=2 audcap=5 tcread=5 anc=5", false},
    AdvanceRow {"Camera720Lines", C, 0, 0, 3, 5, 4, 0, 0, 12, "enc=1 anc=6", false},
    AdvanceRow {"ProResPlay",     P, 0, 0, 3, 5, 0, 0, 0,  0, "dec=5 tcwrite=5 audplay=2 anc=0", false},
    AdvanceRow {"RgbConvert",     C, 'g', 2, 2, 2, 4, 0, 2, 0, "cvtcap0=5 cvtcap1=6 cvtplay=2 enc=0", true},
    AdvanceRow {"RawOneLink",     C, 'r', 1, 2, 2, 4, 0, 1, 0, "cvtcap0=4 cvtplay=3", false},
    AdvanceRow {"RawTwoLinks",    C, 'r', 2, 2, 2, 4, 0, 2, 0, "cvtcap0=5 cvtcap1=6 cvtplay=2", true},
    AdvanceRow {"Psf",            C, 'p', 1, 2, 2, 4, 1, 1, 0, "cvtcap0=3 cvtplay=2", false}),
    [](const testing::TestParamInfo<AdvanceRow>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
