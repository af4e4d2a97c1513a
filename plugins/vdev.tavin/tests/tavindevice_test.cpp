// The board object against the simulated board: life cycle, widgets, services, derived modes, memory map,
// LUT loading and the state log.
#include "boardfixture.h"

#include "grv4check.h"

#include "daximagelut.h"

#include <QDir>

#include <cstring>

using namespace tavintest;

namespace {

// ---- life cycle and widgets

struct MissingWidget
{
    const char* name;
    GRV4WidgetType type;
    // The index counts within one widget type from 0, and it is the number that appears in the
    // messages of the types with several widgets.
    unsigned index;
    // Set, the widget is there but is an object of another class. Opening must treat that like a
    // missing widget, since using it through the expected type would be wrong.
    bool wrongClass;
    const char* message;
};

class MissingWidgetTest : public BoardTest, public testing::WithParamInterface<MissingWidget>
{
};

TEST_P(MissingWidgetTest, OpenFailsWithTheWidgetsMessage)
{
    const MissingWidget& row = GetParam();
    // The board has to be changed before the open call, because that is when the device looks up
    // its widgets.
    if (row.wrongClass)
        grv4sim::board().replaceWidgetClass(row.type, row.index);
    else
        grv4sim::board().removeWidget(row.type, row.index);

    EXPECT_FALSE(device.open(0, makeSetup({}), DaxVideoState()));
    EXPECT_TRUE(logged(QString::fromLatin1(row.message)));
    EXPECT_TRUE(device.isOpen()); // the handle stays until the next close
    // isOpen tells that a handle is held, opened that the whole set-up succeeded. After a failure
    // in between they differ, and close must work from that state without leaking the handle.
    EXPECT_FALSE(device.opened);
    device.close();
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(grv4sim::board().openHandles(), 0);
}

// The rows pick widgets from different places in the look-up, with missing ones and ones of
// another class, so that an error return at each of these places is exercised.
INSTANTIATE_TEST_SUITE_P(
    Widgets, MissingWidgetTest,
    testing::Values(
        MissingWidget {"Control", GRV4_WidgetType_MirexNovaControl, 0, false, "Failed to get Mirex control widget"},
        MissingWidget {"SeqIrq", GRV4_WidgetType_InterruptIO, 1, false, "Failed to get seq IRQ widget"},
        MissingWidget {"P2P", GRV4_WidgetType_P2PComm, 0, false, "Failed to get proc to proc comm widget"},
        MissingWidget {"SecondFramer", GRV4_WidgetType_BayerFramer, 1, false, "Failed to get bayer framer widget 1"},
        MissingWidget {"FourthLut", GRV4_WidgetType_LUT1D, 4, false, "Failed to get 1D LUT widget 4"},
        MissingWidget {"DmaOfOtherClass", GRV4_WidgetType_DmaIO, 0, true, "Failed to get DMA I/O widget"},
        MissingWidget {"Tsg1OfOtherClass", GRV4_WidgetType_TestSignal, 1, true,
                       "Failed to get test signal generator widget 1"}),
    [](const testing::TestParamInfo<MissingWidget>& info) { return std::string(info.param.name); });

TEST_F(BoardTest, DeviceThatDoesNotOpenIsHeldUntilClose)
{
    // The driver's own open call is made to return -5. The message must carry both that code and
    // the device number.
    grv4sim::board().injectFailure("device.Open", -5);
    EXPECT_FALSE(device.open(0, makeSetup({}), DaxVideoState()));
    EXPECT_TRUE(logged(QStringLiteral("Error -5: Failed to open device 0")));
    // Even though the driver refused, the object still counts as open, so a caller has to call
    // close after a failed open as well.
    EXPECT_TRUE(device.isOpen());
    device.close();
    EXPECT_FALSE(device.isOpen());
}

TEST_F(BoardTest, CloseOnANeverOpenedObjectDoesNothing)
{
    device.close();
    // An empty journal means that close did not reach for the driver at all, which it must not do
    // without a handle.
    EXPECT_TRUE(grv4sim::board().journal().empty());
    EXPECT_FALSE(device.isOpen());
    // The depth is 0 until a setup has been evaluated and 24 afterwards.
    EXPECT_EQ(device.sequencerDepth, 0);
}

TEST_F(BoardTest, SecondOpenReleasesTheFirstHandle)
{
    ASSERT_TRUE(device.open(0, makeSetup({}), DaxVideoState()));
    // There is no close between the two calls. The second open has to give back the first handle
    // itself, otherwise the count would be 2 here and one handle would remain after the close
    // below.
    ASSERT_TRUE(device.open(0, makeSetup({}), DaxVideoState()));
    EXPECT_EQ(grv4sim::board().openHandles(), 1);
    EXPECT_TRUE(device.opened);
    device.close();
    EXPECT_EQ(grv4sim::board().openHandles(), 0);
}

TEST_F(BoardTest, OpenClearsTheInputAlarmsFirstAndQuietsTheBoard)
{
    ASSERT_TRUE(device.open(0, makeSetup({}), DaxVideoState()));
    // More alarms may follow the three, so only a minimum is required; it also protects the
    // indexing in the loop.
    ASSERT_GE(alarms.size(), 3u);
    // The order of the array is part of the check: old input alarms must be cleared before
    // anything in the new set-up can raise them again.
    const int ids[] = {DaxIdAlarmInvalidSelection, DaxIdAlarmInputError, DaxIdAlarmNoVideoInput};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(alarms[i].id().value(), ids[i]);
        EXPECT_EQ(alarms[i].level(), DaxAlarm::Clear);
    }
    // The board's encoder and the device's flag for it are both checked, since a flag that
    // disagrees with the hardware would mislead later code.
    EXPECT_EQ(grv4sim::board().setting("proresEncoder", "SetEncodeEnable"), "false");
    EXPECT_FALSE(device.encoderEnabled);
}

TEST_F(BoardTest, FailingQuietCallIsLoggedAndTheOpenGoesOn)
{
    grv4sim::board().injectFailure("ancExtractor.DisableExtraction", -2, 1);
    // initDevice is called directly to look at this step alone. A failure while quieting the board
    // is logged but must not make the step fail.
    EXPECT_TRUE(device.initDevice(0));
    EXPECT_TRUE(logged(QStringLiteral("ancExtractor->DisableExtraction() failed with -2")));
}

// ---- initial widget set-up

struct WidgetRow
{
    const char* name;
    DaxVideoDeviceSetup::Mode mode;
    int input;
    int reference;
    // Decides how the timecode generator is set up in capture: RP188 selects its source 1, LTC its
    // source 2, while time of day and the generator itself leave it to its own count. The playback
    // rows use the own count as well, although they ask for RP188.
    int timecodeSource;
    // Drives two results: silence gives no tone and a muted output, the sine gives a tone and no
    // mute, and 0 gives neither.
    int audioGenerator;
    int superOut; // 0: none
    const char* bitcPos; // TAVIN_BITC_POS, null: unset
    bool reopened; // a second open: the generator already takes the source
    // what the widgets got
    const char* refSource;
    // Follows TAVIN_BITC_POS: 3 is used as it is, text that is not a number gives 0, and an unset
    // variable gives 1.
    const char* burnPosition;
    bool streamFromZero; // audio stream 4 (SDI out 1) read from offset 0, else from the ring's end
    const char* tcgSourceCalls; // the generator's source calls of the (last) open
    const char* tone;
    const char* mute;
    // On for each of the three super outputs and off for 0. Like the other results this is
    // compared as text, so true and false are strings.
    const char* burn;
};

// googletest finds this by argument-dependent lookup and prints the name for a failing row.
// Without it the struct would be printed as raw bytes.
void PrintTo(const WidgetRow& row, std::ostream* os)
{
    *os << row.name;
}

class InitWidgetsTest : public RouteTest, public testing::WithParamInterface<WidgetRow>
{
protected:
    // The environment belongs to the whole process, so the variable must be removed even after a
    // failed assertion, or it would move the burn-in of later tests.
    void TearDown() override
    {
        qunsetenv("TAVIN_BITC_POS");
        RouteTest::TearDown();
    }
};

TEST_P(InitWidgetsTest, SharedWidgetsFollowTheSetup)
{
    const WidgetRow& row = GetParam();
    // The else branch matters too: a value inherited from the shell would otherwise change the
    // rows that expect the default position.
    if (row.bitcPos)
        qputenv("TAVIN_BITC_POS", row.bitcPos);
    else
        qunsetenv("TAVIN_BITC_POS");
    // Input index 1 is SDI2. It gets a signal for the row that captures from there.
    grv4sim::board().setSdiInput(1, signal(GRV4_VideoFormat_1920x1080i_2997));
    SetupSpec spec;
    spec.mode = row.mode;
    spec.input = row.input;
    // The raw row needs its own picture. The signal on input 0 is progressive at 25 frames, and
    // rate, scan mode and data type of the setup are changed along with it so that both describe
    // the same thing.
    if (row.input == DaxIdSDI1_Raw) {
        grv4sim::board().setSdiInput(
            0, signal(GRV4_VideoFormat_1920x1080p_2500, GRV4_TransportMap_SingleLink, true));
        spec.dataType = DaxIdYCbCr10;
        spec.output = DaxIdQuadLink1_YCbCr;
        spec.num = 25;
        spec.den = 1;
        spec.scan = DaxImageDesc::Progressive;
    }
    DaxVideoDeviceSetup setup = makeSetup(spec);
    setup.setInputRefSource(DaxId(row.reference));
    setup.setTimecodeInputSource(DaxId(row.timecodeSource));
    setup.setAudioSignalGenMode(DaxId(row.audioGenerator));
    setup.setSuperOut(DaxId(row.superOut));
    // The first open leaves the generator on its LTC source. The second must notice this and only
    // allow writing again, without selecting the source anew.
    if (row.reopened) {
        ASSERT_TRUE(device.open(0, setup, DaxVideoState()));
        device.close();
    }
    // Clearing here keeps the calls of an earlier open out of the sequence that is collected
    // below.
    grv4sim::board().clearJournal();
    ASSERT_TRUE(device.open(0, setup, DaxVideoState()));

    EXPECT_EQ(setting("syncgen", "SetReferenceSource"), row.refSource);
    EXPECT_EQ(setting("tcb", "SetBurnPosition"), row.burnPosition);
    // The text holds the stream and its read offset. 15355903 lies 4097 bytes below the 15360000
    // bytes (0x00EA6000) of the audio area, so reading starts near the end of the ring.
    EXPECT_EQ(setting("audbuf", "SetStreamReadOffset"), row.streamFromZero ? "4, 0" : "4, 15355903");
    std::string calls;
    // Joins the generator's source calls with their arguments in the order they were made. A
    // single comparison then catches a missing call, an extra call and a wrong order. The prefix
    // also takes in SetSourceWrite, SetSourceAdvance and SetSourceValidate.
    for (const grv4sim::JournalEntry& e : grv4sim::board().journal())
        if (e.object == "tcg" && e.call.rfind("SetSource", 0) == 0)
            calls += (calls.empty() ? "" : " ") + e.call + "(" + e.args + ")";
    EXPECT_EQ(calls, row.tcgSourceCalls);
    EXPECT_EQ(setting("audbuf", "SetCaptureTone"), row.tone);
    EXPECT_EQ(setting("audbuf", "SetOutputMute"), row.mute);
    EXPECT_EQ(setting("tcb", "SetBurnEnable"), row.burn);
}

constexpr auto Cap = DaxVideoDeviceSetup::Capture;
constexpr auto Play = DaxVideoDeviceSetup::Playback;
// Writing from the source is switched off first and on again last, so the generator takes no
// timecode while its source, advance and validation are being changed.
constexpr const char* kTakeLtc = "SetSourceWrite(false, false) SetSource(2) SetSourceAdvance(1) "
                                 "SetSourceValidate(true) SetSourceWrite(true, true)";
// Differs from the LTC sequence only in the source number, 1 instead of 2.
constexpr const char* kTakeAtc = "SetSourceWrite(false, false) SetSource(1) SetSourceAdvance(1) "
                                 "SetSourceValidate(true) SetSourceWrite(true, true)";
// With source writing off and nothing after it, the generator runs on its own count.
constexpr const char* kOwnCount = "SetSourceWrite(false, false)";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Setups, InitWidgetsTest, testing::Values(
    WidgetRow {"PlaybackWithAutoRunsFromTheReferenceInput", Play, DaxIdSDI1, DaxIdAuto, DaxIdRP188, DaxIdSilence, 0,
               nullptr, false, "1", "1", true, kOwnCount, "false", "true", "false"},
    WidgetRow {"PlaybackFromSdi3", Play, DaxIdSDI1, DaxIdSDI3, DaxIdRP188, DaxIdSine1KHz, 0,
               nullptr, false, "5", "1", true, kOwnCount, "true", "false", "false"},
    WidgetRow {"CaptureFromSdi2FollowsInputTwo", Cap, DaxIdSDI2, DaxIdRefIn1, DaxIdRP188, DaxIdSine1KHz, DaxIdSuperOutSDI,
               "3", false, "4", "3", false, kTakeAtc, "true", "false", "true"},
    WidgetRow {"CaptureTakesLtcAndANonNumericPosition", Cap, DaxIdSDI1, DaxIdFreeRun, DaxIdLTC1, 0, DaxIdSuperOutHDMI,
               "x", false, "3", "0", false, kTakeLtc, "false", "false", "true"},
    WidgetRow {"CaptureKeepsLtcTakenBeforeAndFollowsIt", Cap, DaxIdSDI1, DaxIdAuto, DaxIdLTC1, DaxIdSilence, 0,
               nullptr, true, "3", "1", false, "SetSourceWrite(true, true)", "false", "true", "false"},
    WidgetRow {"CaptureOnTimeOfDayCountsItself", Cap, DaxIdSDI1, DaxIdAuto, DaxIdTimeOfDay, DaxIdSilence,
               DaxIdSuperOutSDIAndHDMI, nullptr, false, "3", "1", false, kOwnCount, "false", "true", "true"},
    WidgetRow {"CaptureFromTheGeneratorRunsFree", Cap, DaxIdSignalGen1, DaxIdAuto, DaxIdTCG, DaxIdSilence, 0,
               nullptr, false, "2", "1", false, kOwnCount, "false", "true", "false"},
    WidgetRow {"RawCaptureReadsStreamFourFromZero", Cap, DaxIdSDI1_Raw, DaxIdAuto, DaxIdRP188, DaxIdSilence, 0,
               nullptr, false, "3", "1", true, kTakeAtc, "false", "true", "false"}),
    [](const testing::TestParamInfo<WidgetRow>& info) { return std::string(info.param.name); });
// clang-format on

// A capture set-up after one that switched the generator's source write off: the generator follows the
// input's RP 188 again, and with it the SDI outputs and the burn-in it drives.
struct FollowRow
{
    const char* name;
    // The setup in the middle must be one that switches source writing off. Playback does so
    // whatever its timecode source, capture when the source is the generator itself.
    DaxVideoDeviceSetup::Mode betweenMode;
    int betweenSource;
};

void PrintTo(const FollowRow& row, std::ostream* os)
{
    *os << row.name;
}

class GeneratorFollowsTest : public RouteTest, public testing::WithParamInterface<FollowRow>
{
};

TEST_P(GeneratorFollowsTest, CaptureTakesTheInputsTimecodeAgain)
{
    grv4sim::board().setSdiInput(0, signal(GRV4_VideoFormat_1920x1080i_2997));
    grv4sim::board().setRp188({true, grv4sim::Timecode {1, 0, 0, 0}});
    // The board may run frames during the opens that follow, so the frame number is noted at the
    // moment the timecode is set.
    const uint64_t rp188Frame = grv4sim::board().frameCount();
    DaxVideoDeviceSetup capture = makeSetup({});
    capture.setTimecodeInputSource(DaxId(DaxIdRP188));
    SetupSpec spec;
    spec.mode = GetParam().betweenMode;
    DaxVideoDeviceSetup between = makeSetup(spec);
    between.setTimecodeInputSource(DaxId(GetParam().betweenSource));
    // The first round makes the generator follow the input, the second takes that away. The open
    // after the loop then has to restore it from exactly this state.
    for (const DaxVideoDeviceSetup& setup : {capture, between}) {
        ASSERT_TRUE(device.open(0, setup, DaxVideoState()));
        device.close();
    }
    ASSERT_TRUE(device.open(0, capture, DaxVideoState()));
    grv4sim::board().tick(3);

    uint32_t w1 = 0, w2 = 0;
    ASSERT_EQ(device.tcg->GetTimecode(w1, w2), 1);
    // Both timecodes are turned into frame counts at 30 frames a second, so the frames run since
    // the timecode was set can simply be added. A generator left on its own count would not meet
    // this value.
    EXPECT_EQ(grv4sim::timecodeToFrames(grv4sim::unpackTimecode(w1, w2), 30),
        grv4sim::timecodeToFrames({1, 0, 0, 0}, 30) + int64_t(grv4sim::board().frameCount() - rp188Frame));
    EXPECT_EQ(setting("tcg", "SetSource"), "1");
    EXPECT_EQ(setting("tcg", "SetSourceWrite"), "true, true");
    // Following the input is not enough if the generator's writes to its targets stay off, so each
    // of the three targets is checked as well.
    for (const char* target : {"SetTargetWrite.1", "SetTargetWrite.5", "SetTargetWrite.6"})
        EXPECT_EQ(setting("tcg", target), "true, true") << target;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Between, GeneratorFollowsTest, testing::Values(
    FollowRow {"Playback", Play, DaxIdRP188},
    FollowRow {"CaptureOnTheGeneratorsOwnCount", Cap, DaxIdTCG}),
    [](const testing::TestParamInfo<FollowRow>& info) { return std::string(info.param.name); });
// clang-format on

struct FirmwareRow
{
    const char* name;
    DaxVideoDeviceSetup::Mode mode;
    int dataType;
    // The lists are compared with their order, so a design list with the same names in another
    // order fails.
    QStringList designs;
};

class FirmwareTest : public BoardTest, public testing::WithParamInterface<FirmwareRow>
{
};

TEST_P(FirmwareTest, RequiredDesigns)
{
    SetupSpec spec;
    spec.mode = GetParam().mode;
    spec.dataType = GetParam().dataType;
    // The answer depends on the setup alone; the device is not opened here, so it can be asked
    // before any firmware is chosen.
    EXPECT_EQ(device.requiredFirmware(makeSetup(spec)), GetParam().designs);
}

const QStringList encoder {QStringLiteral("ProResEncoder")};
const QStringList decoder {QStringLiteral("ProResDecoder")};
const QStringList both {QStringLiteral("ProResDecoder"), QStringLiteral("ProResEncoder")};

// With a ProRes type the mode decides: capture needs the encoder, playback and idle the decoder.
// Uncompressed types list both designs in either direction.
INSTANTIATE_TEST_SUITE_P(
    Designs, FirmwareTest,
    testing::Values(FirmwareRow {"Capture422", DaxVideoDeviceSetup::Capture, DaxIdProRes422, encoder},
                    FirmwareRow {"Capture4444", DaxVideoDeviceSetup::Capture, DaxIdProRes4444, encoder},
                    FirmwareRow {"PlayProxy", DaxVideoDeviceSetup::Playback, DaxIdProRes422Proxy, decoder},
                    FirmwareRow {"IdleHQ", DaxVideoDeviceSetup::Idle, DaxIdProRes422HQ, decoder},
                    FirmwareRow {"CaptureUncompressed", DaxVideoDeviceSetup::Capture, DaxIdYCbCr10, both},
                    FirmwareRow {"PlayUncompressed", DaxVideoDeviceSetup::Playback, DaxIdYCbCr8, both}),
    [](const testing::TestParamInfo<FirmwareRow>& info) { return std::string(info.param.name); });

// ---- services

TEST_F(BoardTest, BacklightSetsAndClearsBitOne)
{
    ASSERT_TRUE(grv4sim::Board::installKernelSide({"ProResEncoder"}, "ProResEncoder"));
    uint32_t value = 0;
    // Another bit is set beforehand to show that the register is read, changed and written back:
    // 0x10 becomes 0x12 when the light goes on and 0x10 again when it goes off. Writing a plain
    // value would lose the 0x10.
    ASSERT_TRUE(grv4sim::Board::writeRegister(8, 0x10));
    EXPECT_TRUE(TavinDevice::enableLCDBackLight(true));
    ASSERT_TRUE(grv4sim::Board::readRegister(8, value));
    EXPECT_EQ(value, 0x12u);
    EXPECT_TRUE(TavinDevice::enableLCDBackLight(false));
    ASSERT_TRUE(grv4sim::Board::readRegister(8, value));
    EXPECT_EQ(value, 0x10u);
}

TEST_F(BoardTest, BacklightWithoutTheRegisterWindowFails)
{
    // The register window is put in place by installKernelSide, which this test leaves out, so
    // there is nothing to open.
    EXPECT_FALSE(TavinDevice::enableLCDBackLight(true));
    // A character device in the window's place (the real memory device of a development machine) is
    // refused by the framework's window: nothing is read or written. /dev/zero maps and reads as zeros,
    // so only the refusal makes this fail.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("dev"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("dev/mem"))));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TavinDevice::enableLCDBackLight(true));
    const std::string error = testing::internal::GetCapturedStderr();
    // Both messages are required: the first gives the reason for the refusal, the second shows
    // that it was reported as a failure to open.
    EXPECT_NE(error.find("is a character device"), std::string::npos) << error;
    EXPECT_NE(error.find("Failed to open /dev/mem"), std::string::npos) << error;
}

TEST_F(BoardTest, BlankingFillsEveryPanelFrameCompletely)
{
    // One panel frame is 307200 bytes or 76800 words, and there are four of them. The garbage
    // differs from both fill values, so a word that was left out shows up in the count.
    std::vector<uint32_t> garbage(307200 / 4, 0x12345678u);
    for (unsigned i = 0; i < 4; ++i)
        grv4sim::board().writeMemory(i * 307200, garbage.data(), 307200);

    qunsetenv("TAVIN_PANEL_BLANK_SHOW");
    // The function is static and works without an open device: it takes a handle of its own, and
    // the handle count below shows that it returns it.
    EXPECT_TRUE(TavinDevice::preFirmwareUpdate(QStringLiteral("ProResDecoder")));
    std::vector<uint32_t> panel(4 * 307200 / 4);
    ASSERT_TRUE(grv4sim::board().readMemory(0, panel.data(), 4 * 307200));
    EXPECT_EQ(std::count(panel.begin(), panel.end(), 0x000000FFu), std::ptrdiff_t(panel.size()));
    EXPECT_EQ(grv4sim::board().setting("panel", "SetInputBlackEnable"), "true");
    EXPECT_EQ(grv4sim::board().openHandles(), 0);

    // It is the presence of the variable that selects the other fill value; its content is empty
    // here.
    qputenv("TAVIN_PANEL_BLANK_SHOW", "");
    EXPECT_TRUE(TavinDevice::preFirmwareUpdate(QStringLiteral("ProResDecoder")));
    // Removed straight after the call and before the next ASSERT, which could leave the test and
    // pass the variable on to later ones.
    qunsetenv("TAVIN_PANEL_BLANK_SHOW");
    ASSERT_TRUE(grv4sim::board().readMemory(0, panel.data(), 4 * 307200));
    EXPECT_EQ(std::count(panel.begin(), panel.end(), 0xFF00FFFFu), std::ptrdiff_t(panel.size()));
}

TEST_F(BoardTest, BlankingWithoutAPanelReleasesTheHandle)
{
    grv4sim::board().removeWidget(GRV4_WidgetType_PanelDisplay, 0);
    EXPECT_FALSE(TavinDevice::preFirmwareUpdate(QString()));
    EXPECT_TRUE(logged(QStringLiteral("Failed to get panel display widget")));
    // The early return on a missing widget has to release the handle as well, or the board would
    // stay occupied while its firmware is updated.
    EXPECT_EQ(grv4sim::board().openHandles(), 0);
}

struct ConvertRow
{
    const char* name;
    int width, height, num, den;
    DaxImageDesc::ScanMode scan;
    GRV4VideoFormat format;
};

class ConvertConfigTest : public BoardTest, public testing::WithParamInterface<ConvertRow>
{
};

TEST_P(ConvertConfigTest, RoundTrip)
{
    const ConvertRow& row = GetParam();
    // The picture goes to a driver configuration and back. The device is never opened, so the
    // conversion may not depend on the state of a board.
    const DaxImageDesc desc = imageDesc(DaxIdYCbCr10, row.width, row.height, row.num, row.den, row.scan);
    GRV4VideoConfiguration config = device.convertConfig(desc, false);
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    config.GetVideoFormat(format);
    EXPECT_EQ(format, row.format);

    // An empty id leaves the data type to be derived from the configuration, which gives YCbCr10
    // here and RGB10 for the RGB variant below.
    const DaxImageDesc back = device.convertConfig(config, DaxId());
    EXPECT_EQ(back.width(), row.width);
    EXPECT_EQ(back.height(), row.height);
    EXPECT_EQ(back.scanMode(), row.scan);
    // Rates are compared as numbers with a small tolerance, so an equal fraction written with
    // other terms is accepted.
    EXPECT_NEAR(back.frameRate().toDouble(), double(row.num) / row.den, 1e-9);
    EXPECT_EQ(back.dataType().value(), DaxIdYCbCr10);
    // Segmented pictures have a field order like interlaced ones, since they are sent as two
    // segments; only progressive has none.
    EXPECT_EQ(back.fieldDominance(), row.scan == DaxImageDesc::Progressive ? DaxImageDesc::NoDominance
                                                                           : DaxImageDesc::FieldOrder1);
    EXPECT_EQ(device.isConfigPsf(config), row.scan == DaxImageDesc::ProgressiveSegmented);

    GRV4VideoConfiguration rgb = device.convertConfig(desc, true);
    EXPECT_EQ(device.convertConfig(rgb, DaxId()).dataType().value(), DaxIdRGB10);
    // A type given by the caller wins over the derived one. This is needed for ProRes4444, which a
    // video configuration can't express.
    EXPECT_EQ(device.convertConfig(rgb, DaxId(DaxIdProRes4444)).dataType().value(), DaxIdProRes4444);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ConvertConfigTest,
    testing::Values(ConvertRow {"i1080_2997", 1920, 1080, 30000, 1001, DaxImageDesc::Interlaced, GRV4VideoFormat(19)},
                    ConvertRow {"p1080_23976", 1920, 1080, 24000, 1001, DaxImageDesc::Progressive, GRV4VideoFormat(26)},
                    ConvertRow {"psf1080_25", 1920, 1080, 25, 1, DaxImageDesc::ProgressiveSegmented, GRV4VideoFormat(23)},
                    ConvertRow {"p2160_5994", 4096, 2160, 60000, 1001, DaxImageDesc::Progressive, GRV4VideoFormat(87)},
                    ConvertRow {"p720_50", 1280, 720, 50, 1, DaxImageDesc::Progressive, GRV4VideoFormat(15)}),
    [](const testing::TestParamInfo<ConvertRow>& info) { return std::string(info.param.name); });

TEST_F(BoardTest, UnknownPictureFallsBackToTheDefaultFormat)
{
    const DaxImageDesc desc = imageDesc(DaxIdYCbCr10, 1920, 1080, 24, 1, DaxImageDesc::Interlaced);
    // The plain mapping reports that there is no such format, while convertConfig replaces it with
    // format 19. Code that must notice an unknown picture therefore has to ask the mapping.
    EXPECT_EQ(TavinDevice::imageDescToGRV4VideoFormat(desc), GRV4_VideoFormat_None);
    GRV4VideoConfiguration config = device.convertConfig(desc, false);
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    config.GetVideoFormat(format);
    EXPECT_EQ(format, GRV4VideoFormat(19));
    // In the other direction there is no fallback: a configuration without a format gives an
    // invalid description.
    GRV4VideoConfiguration empty;
    EXPECT_FALSE(device.convertConfig(empty, DaxId()).isValid());
}

// Every row of the mapping agrees with what the driver library says of the format it names.
TEST(FormatTable, EveryRowMatchesTheLibrarysDescriptionOfItsFormat)
{
    int rows = 0;
    for (int f = 1; f <= 88; ++f) {
        const auto format = GRV4VideoFormat(f);
        if (!GRV4VideoFormatInfo::IsValidFormat(format))
            continue;
        const unsigned width = GRV4VideoFormatInfo::GetImageWidth(format);
        const unsigned height = GRV4VideoFormatInfo::GetImageHeight(format);
        const GRV4VideoRate rate = GRV4VideoFormatInfo::GetFrameRate(format);
        // Scale and duration are the two parts of the rate, for example 30000 and 1001, and serve
        // as numerator and denominator of the description.
        const unsigned scale = GRV4VideoFormatInfo::GetVideoRateScale(rate);
        const unsigned duration = GRV4VideoFormatInfo::GetVideoRateDuration(rate);
        const bool progressive = int(GRV4VideoFormatInfo::GetVideoScan(format)) == 1;
        // A segmented format has a progressive picture but a transport that is not progressive, so
        // both scans are needed to tell it from the other two kinds.
        const bool segmented = progressive
            && int(GRV4VideoStandardInfo::GetTransportScan(GRV4VideoFormatInfo::GetVideoStandard(format))) != 1;
        const auto scan = segmented     ? DaxImageDesc::ProgressiveSegmented
                          : progressive ? DaxImageDesc::Progressive
                                        : DaxImageDesc::Interlaced;
        const GRV4VideoFormat mapped = TavinDevice::imageDescToGRV4VideoFormat(
            imageDesc(DaxIdYCbCr10, int(width), int(height), int(scale), int(duration), scan));
        if (mapped == GRV4_VideoFormat_None)
            continue; // the quad 47.95/48 rows and the 720 x 486 interlaced 59.94 field rates are not mapped
        EXPECT_EQ(mapped, format) << "format " << f;
        ++rows;
    }
    // The loop skips formats that the mapping doesn't know, so a mapping that lost rows would
    // still pass it. The fixed total prevents this and has to be changed whenever a format is
    // added or removed.
    EXPECT_EQ(rows, 79);
}

TEST_F(BoardTest, AncillaryIgnoreListGetsOneC1)
{
    ASSERT_TRUE(device.open(0, makeSetup({}), DaxVideoState()));
    // More calls than the 20 entries of the array below. If each call added an entry, the list
    // would fill up with the same value.
    for (int i = 0; i < 25; ++i)
        device.addDIDIgnore();
    uint8_t dids[20];
    ASSERT_GE(device.ancExtractor->GetPacketIgnoreDIDs(dids), 1);
    EXPECT_EQ(std::count(std::begin(dids), std::end(dids), uint8_t(0xC1)), 1);
}

TEST_F(BoardTest, AncExtractorFollowsTheInputOnlyInPlayback)
{
    grv4sim::SdiInputSignal signal;
    signal.present = signal.valid = true;
    signal.format = GRV4VideoFormat(28);
    grv4sim::board().setSdiInput(0, signal);

    ASSERT_TRUE(device.open(0, makeSetup({}), DaxVideoState()));
    // In capture the call must return false even though a good signal is present on the input.
    EXPECT_FALSE(device.configAncExtractor());

    SetupSpec play;
    play.mode = DaxVideoDeviceSetup::Playback;
    ASSERT_TRUE(device.open(0, makeSetup(play), DaxVideoState()));
    EXPECT_TRUE(device.configAncExtractor());
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    // A successful call also stores the detected input format, here 28, in videoInputConfig.
    device.videoInputConfig.GetVideoFormat(format);
    EXPECT_EQ(format, GRV4VideoFormat(28));

    // With the signal gone the same call fails in playback too, so its result must be looked at
    // each time.
    grv4sim::board().unplug(0);
    EXPECT_FALSE(device.configAncExtractor());
}

// ---- derived modes

struct DerivedRow
{
    const char* name;
    DaxVideoDeviceSetup::Mode mode;
    int input, output, dataType;
    int width;
    int num, den;
    // A count of 0 stands for a selection without a usable mode. In playback the input isn't
    // evaluated, so 0 is normal there and raises no alarm.
    int inputCount, outputCount;
    // rgbIn and rgbOut come from the two selections, while rgb is a flag of its own: DualRGB4444
    // has an RGB input and still expects rgb to be false. is4K and is60p stay false in all capture
    // rows, even for 4096 pixels at 59.94; in playback 50 frames set is60p and 48 do not.
    bool raw, rgbIn, tsg, rgbOut, rgb, is4K, is60p;
    // The last four columns follow from type and mode. ProRes gives data mode 1 with a quality,
    // uncompressed gives 3 with a pixel format. Route modes 1 and 2 are ProRes capture and
    // playback, 3 and 4 the uncompressed ones, and 5 is uncompressed capture from a raw input.
    int dataMode, quality, pixelFormat, routeMode;
};

class DerivedTest : public BoardTest, public testing::WithParamInterface<DerivedRow>
{
};

TEST_P(DerivedTest, ModesFromTheSetup)
{
    const DerivedRow& row = GetParam();
    SetupSpec spec;
    spec.mode = row.mode;
    spec.input = row.input;
    spec.output = row.output;
    spec.dataType = row.dataType;
    spec.width = row.width;
    // The row gives only a width; anything above 2048 is 2160 lines high, so the 2048 row keeps
    // 1080.
    spec.height = row.width > 2048 ? 2160 : 1080;
    spec.num = row.num;
    spec.den = row.den;
    spec.scan = DaxImageDesc::Progressive;
    DaxVideoDeviceSetup setup = makeSetup(spec);
    setup.setVideoSignalGenColorSpace(DaxId(DaxIdRGB10));
    // Setting the member and calling initDerived tests this step without a board, and the alarm
    // count below isn't mixed with alarms from an open.
    device.setup = setup;

    ASSERT_TRUE(device.initDerived());
    EXPECT_EQ(device.inputModeCount, row.inputCount);
    EXPECT_EQ(device.outputModeCount, row.outputCount);
    EXPECT_EQ(device.isInputModeRaw, row.raw);
    EXPECT_EQ(device.isInputModeRGB, row.rgbIn);
    EXPECT_EQ(device.isInputModeTsg, row.tsg);
    EXPECT_EQ(device.isOutputModeRGB, row.rgbOut);
    EXPECT_EQ(device.isRGB, row.rgb);
    EXPECT_EQ(device.is4K, row.is4K);
    EXPECT_EQ(device.is60p, row.is60p);
    EXPECT_EQ(device.dataMode, row.dataMode);
    EXPECT_EQ(device.proresQuality, row.quality);
    EXPECT_EQ(device.pixelFormat, row.pixelFormat);
    EXPECT_EQ(device.routeMode, row.routeMode);
    EXPECT_EQ(device.sequencerDepth, 24);
    EXPECT_EQ(device.seqInputDepth, 3);
    EXPECT_EQ(device.proresBufferSize, row.dataMode == 1 ? 0x800000u : 0u);
    // Frame buffers are sized here for route modes 3 and 4 only. Raw capture, route mode 5, gets
    // neither a size nor a capture in this step.
    EXPECT_EQ(device.frameBufferSize, row.routeMode == 3 || row.routeMode == 4 ? 0x800000u : 0u);
    EXPECT_EQ(device.fbCaptureCount, row.routeMode == 3 ? 1 : 0);
    EXPECT_EQ(device.fbPlayCount, row.routeMode == 4 ? 1 : 0);
    // An input count of 0 is an error only in capture. Without the mode in this condition each
    // playback row would wrongly expect an alarm.
    const bool unknown = row.inputCount == 0 && row.mode == DaxVideoDeviceSetup::Capture;
    EXPECT_EQ(alarms.size(), unknown || row.outputCount == 0 ? 1u : 0u);
}

constexpr auto C = DaxVideoDeviceSetup::Capture;
constexpr auto P = DaxVideoDeviceSetup::Playback;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Setups, DerivedTest, testing::Values(
    //          name            mode input                 output                 type              width  rate         in out raw    rgbIn  tsg    rgbOut rgb    4K     60p    dm q  pf rm
    DerivedRow {"SDI1HQ",       C, DaxIdSDI1,             DaxIdSDI1,             DaxIdProRes422HQ,   1920, 30000, 1001, 1, 1, false, false, false, false, false, false, false, 1, 2, 0, 1},
    DerivedRow {"SDI1Raw",      C, DaxIdSDI1_Raw,         DaxIdSDI1_RGB,         DaxIdYCbCr10,       1920, 24, 1,       1, 1, true,  false, false, true,  false, false, false, 3, 0, 1, 5},
    DerivedRow {"DualRGB4444",  C, DaxIdDualLink1_RGB,    DaxIdDualLink1_YCbCr,  DaxIdProRes4444,    1920, 25, 1,       2, 2, false, true,  false, false, false, false, false, 1, 5, 0, 1},
    DerivedRow {"QuadYCbCr8",   C, DaxIdQuadLink1_YCbCr,  DaxIdQuadLink1_RGB,    DaxIdYCbCr8,        4096, 60000, 1001, 4, 4, false, false, false, true,  false, false, false, 3, 0, 2, 3},
    DerivedRow {"QuadRaw",      C, DaxIdQuadLink1_Raw,    DaxIdSDI1,             DaxIdProRes422LT,   4096, 25, 1,       4, 1, true,  false, false, false, false, false, false, 1, 3, 0, 1},
    DerivedRow {"SignalGenRGB", C, DaxIdSignalGen1,       DaxIdSDI1_YCbCr,       DaxIdProRes422Proxy,1920, 25, 1,       1, 1, false, true,  true,  false, true,  false, false, 1, 4, 0, 1},
    DerivedRow {"DualNoSuffix", C, DaxIdDualLink1,        DaxIdSDI1,             DaxIdProRes422,     1920, 25, 1,       0, 1, false, false, false, false, false, false, false, 1, 1, 0, 1},
    DerivedRow {"BadOutput",    C, DaxIdSDI1,             DaxIdDualLink1,        DaxIdProRes422,     1920, 25, 1,       1, 0, false, false, false, false, false, false, false, 1, 1, 0, 1},
    DerivedRow {"Play4444",     P, DaxIdSDI1_RGB,         DaxIdSDI1,             DaxIdProRes4444,    1920, 25, 1,       0, 1, false, false, false, false, true,  false, false, 1, 5, 0, 2},
    DerivedRow {"Play4K5994",   P, DaxIdSDI1,             DaxIdQuadLink1_YCbCr,  DaxIdProRes422HQ,   4096, 60000, 1001, 0, 4, false, false, false, false, false, true,  true,  1, 2, 0, 2},
    DerivedRow {"PlayVideo50p", P, DaxIdSDI1,             DaxIdSDI1,             DaxIdYCbCr10,       1920, 50, 1,       0, 1, false, false, false, false, false, false, true,  3, 0, 1, 4},
    DerivedRow {"PlayVideo48p", P, DaxIdSDI1,             DaxIdSDI1,             DaxIdYCbCr8,        2048, 48, 1,       0, 1, false, false, false, false, false, false, false, 3, 0, 2, 4}),
    [](const testing::TestParamInfo<DerivedRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(BoardTest, UnknownInputIsLoggedWithItsValue)
{
    SetupSpec spec;
    // A quad link without a colour suffix is not a complete choice, so it is treated as unknown.
    spec.input = DaxIdQuadLink1;
    device.setup = makeSetup(spec);
    // An unknown input raises a warning and the step still succeeds, unlike an unsupported data
    // type, which stops the open.
    ASSERT_TRUE(device.initDerived());
    EXPECT_TRUE(logged(QStringLiteral("Unknown input 660")));
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].id().value(), DaxIdAlarmInvalidSelection);
    EXPECT_EQ(alarms[0].level(), DaxAlarm::Warning);
    EXPECT_EQ(alarms[0].msg(), QStringLiteral("Unknown Input"));
}

TEST_F(BoardTest, UnsupportedDataTypeFailsTheOpen)
{
    SetupSpec spec;
    spec.dataType = DaxIdRGB10;
    EXPECT_FALSE(device.open(0, makeSetup(spec), DaxVideoState()));
    EXPECT_TRUE(logged(QStringLiteral("Unsupported image data type: RGB10")));
}

// ---- memory map

TEST(MemoryOffsets, AddToOffsetAcceptsTheLimitItself)
{
    unsigned offset = 0x7FFFFFFF;
    // The return value is true when memory has run out, so false is the good case. An area may end
    // exactly at 0x80000000, since that is the first address behind it.
    EXPECT_FALSE(TavinDevice::addToOffset(offset, 1));
    EXPECT_EQ(offset, 0x80000000u);
    EXPECT_TRUE(TavinDevice::addToOffset(offset, 1));
    // The offset moves on even when the call reports a failure, so it must not be used after a
    // true result.
    EXPECT_EQ(offset, 0x80000001u);
    // In 32 bits 0xFFFFFFFF plus 2 is 1, which is far below the limit. Comparing the sum alone
    // would accept it.
    offset = 0xFFFFFFFF;
    EXPECT_TRUE(TavinDevice::addToOffset(offset, 2)); // a wrap is out of memory too
}

TEST_F(BoardTest, CaptureMapEndsAfterTwentyFourAncSlotsAndClearsThem)
{
    // The slots are filled before the open so that clearing can be seen. Their address is written
    // as a number because the device has no memory map yet; the check of ancExtBufferStart below
    // confirms it.
    std::vector<uint8_t> garbage(0x10000, 0xAB);
    for (unsigned i = 0; i < 24; ++i)
        grv4sim::board().writeMemory(16588800 + i * 0x10000, garbage.data(), garbage.size());

    ASSERT_TRUE(device.open(0, makeSetup({}), DaxVideoState()));
    EXPECT_EQ(device.panelBufferStart, 0u);
    // The fixed areas follow each other without gaps: four panel frames of 307200 bytes end at
    // 1228800, and 15360000 bytes of audio after that end at 16588800.
    EXPECT_EQ(device.audioBufferStart, 1228800u);
    // From here 24 slots of 65536 bytes lead to 18161664, where the next area starts.
    EXPECT_EQ(device.ancExtBufferStart, 16588800u);
    // The ProRes area follows the fixed areas: 24 frames of 8 MiB.
    EXPECT_EQ(device.proresBufferStart, 18161664u);
    EXPECT_EQ(device.memOffset, 18161664u + 24u * 0x800000u);
    // The scaler's region starts at a fixed address and doesn't depend on how much the main region
    // uses. The next free address there lies 0x4000000 bytes further on, behind the scaler's own
    // buffer.
    EXPECT_EQ(device.scalerBufferStart, 0x20000000u);
    EXPECT_EQ(device.scalerMemOffset, 0x24000000u);
    for (unsigned i = 0; i < 24; ++i) {
        std::vector<uint8_t> slot(0x10000);
        ASSERT_TRUE(grv4sim::board().readMemory(device.ancExtBufferStart + i * 0x10000, slot.data(), slot.size()));
        EXPECT_EQ(std::count(slot.begin(), slot.begin() + 16384, 0), 16384) << "slot " << i;
        EXPECT_EQ(slot[16384], 0xAB) << "slot " << i; // only the start of a slot is cleared
    }
}

TEST_F(BoardTest, PlaybackMapHoldsThreeAncSlots)
{
    SetupSpec spec;
    spec.mode = DaxVideoDeviceSetup::Playback;
    ASSERT_TRUE(device.open(0, makeSetup(spec), DaxVideoState()));
    // Three slots of 65536 bytes after 16588800 give 16785408. Capture keeps 24 slots, so the same
    // area starts later there.
    EXPECT_EQ(device.proresBufferStart, 16785408u);
    EXPECT_EQ(device.convertBufferSize, 0x880000u);
    EXPECT_EQ(device.hdmiBufferSize, 0x21C0000u);
}

TEST_F(BoardTest, CurrentTrackBufferBeforeTheSequencerIsMinusOne)
{
    EXPECT_EQ(device.currentTrackBufferNumber(true), -1);
    ASSERT_TRUE(device.open(0, makeSetup({}), DaxVideoState()));
    // Opening the board is not enough to get a buffer number; callers must be ready for -1 until
    // the sequencer runs.
    EXPECT_EQ(device.currentTrackBufferNumber(false), -1);
}

// ---- look-up tables

DaxImageLut rampLut(int entries)
{
    DaxImageLut lut(DaxId(DaxIdLut2D_RGB16), entries);
    // The table holds the three colours one after the other, each with all its entries. With 1024
    // entries, level 5 of the third colour is at index 2053 and has the value 7, so the colours
    // can be told apart.
    quint16* values = lut.lutData();
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < entries; ++i)
            values[c * entries + i] = quint16(i + c);
    return lut;
}

TEST_F(BoardTest, InputLutWinsAndIsLoadedIntoEveryLutWidget)
{
    DaxVideoDeviceSetup setup = makeSetup({});
    DaxImageLut input = rampLut(1024);
    input.lutData()[0] = 0xFFFF; // red, level 0
    setup.setInputLut(input);
    setup.setOutputLut(rampLut(1024));
    ASSERT_TRUE(device.open(0, setup, DaxVideoState()));
    // Both tables are set, and mode 1 stands for the input table. The output table on its own
    // gives mode 2, as the next test shows.
    EXPECT_EQ(device.lutMode, 1);
    EXPECT_TRUE(std::any_of(alarms.begin(), alarms.end(), [](const DaxAlarm& a) {
        return a.id().value() == DaxIdAlarmLUT && a.level() == DaxAlarm::Clear;
    }));
    // Loads are counted over all objects of the board, so the total covers the whole open but
    // doesn't tell which widget received them.
    int loads = 0;
    for (const auto& e : grv4sim::board().journal())
        if (e.call == "LoadLUT")
            ++loads;
    EXPECT_EQ(loads, 15);
}

TEST_F(BoardTest, LutOfTheWrongSizeRaisesTheLutAlarm)
{
    DaxVideoDeviceSetup setup = makeSetup({});
    setup.setOutputLut(rampLut(4096));
    EXPECT_FALSE(device.open(0, setup, DaxVideoState()));
    EXPECT_TRUE(logged(QStringLiteral("LUT entries (4096) doesn't match hardware (1024)")));
    // back() on an empty list is undefined, so the list is checked with an ASSERT first.
    ASSERT_FALSE(alarms.empty());
    EXPECT_EQ(alarms.back().id().value(), DaxIdAlarmLUT);
    EXPECT_EQ(alarms.back().level(), DaxAlarm::Error);
    EXPECT_EQ(alarms.back().msg(), QStringLiteral("LUT entries don't match hardware"));
    // The mode is already set when the size check refuses the table, so a mode other than 0 does
    // not prove that a table was loaded.
    EXPECT_EQ(device.lutMode, 2);
}

TEST_F(BoardTest, LutOfAnotherTypeIsRefused)
{
    DaxVideoDeviceSetup setup = makeSetup({});
    // The size is the right one, which leaves the type as the only reason for the refusal.
    setup.setInputLut(DaxImageLut(DaxId(DaxIdAuto), 1024));
    EXPECT_FALSE(device.open(0, setup, DaxVideoState()));
    EXPECT_TRUE(logged(QStringLiteral("Invalid LUT type (Auto)")));
    EXPECT_EQ(alarms.back().msg(), QStringLiteral("Invalid LUT type"));
}

// ---- state log

QStringList stateBlock(const QStringList& texts)
{
    // The log may hold several state blocks, and the last one describes the current state.
    const int first = texts.lastIndexOf(QStringLiteral("*** TAVIN DEVICE STATE ***"));
    if (first < 0)
        return {};
    // A block is 31 lines long with its header and closing line. This number must change together
    // with the lines the device writes; if the log ends early, mid simply returns fewer.
    return texts.mid(first, 31);
}

TEST_F(BoardTest, StateLogOfAProResCapture)
{
    ASSERT_TRUE(device.open(0, makeSetup({}), DaxVideoState()));
    const QStringList block = stateBlock(logTexts(QStringLiteral("************************************")));
    // The addresses can be checked by adding up: 0x0012C000 plus 0x00EA6000 is 0x00FD2000. For the
    // ancillary area the size is that of a single slot, so 24 times 0x00010000 leads to the ProRes
    // start at 0x01152000. Convert and HDMI buffers show a size with start 0 because no stage has
    // reserved them.
    const QStringList golden = {
        "*** TAVIN DEVICE STATE ***",
        "Video: ProRes422HQ Size: 1920x1080i, Aspect 16:9, Frame Rate: 30000/1001",
        "Audio: PCM_S32LE Chan: 16, Rate: 48000/1, FPS: 30000/1001",
        "Data Mode: 1, Sequence Depth 24, RGB: N, 4K: N, 60p: N",
        "Input Mode  Cnt: 1, RGB: N, Raw: N, Tsg: N",
        "Output Mode Cnt: 1, RGB: N",
        "Active FB Capture Count 0  FB Play Count 0",
        "Panel Buffer Start     : 0x00000000  Size 0x0012C000",
        "Audio Buffer Start     : 0x0012C000  Size 0x00EA6000",
        "Anc Ins Buffer Start   : 0x00000000  Size 0x00000000",
        "Anc Ext Buffer Start   : 0x00FD2000  Size 0x00010000",
        "ProRes Buffer Start    : 0x01152000  Size 0x00800000",
        "Frame Buffer 0 Start   : 0x00000000  Size 0x00000000",
        "Frame Buffer 1 Start   : 0x00000000  Size 0x00000000",
        "Frame Buffer 2 Start   : 0x00000000  Size 0x00000000",
        "Frame Buffer 3 Start   : 0x00000000  Size 0x00000000",
        "Scaler Buffer Start    : 0x20000000  Size 0x04000000",
        "Convert Buffer 0 Start : 0x00000000  Size 0x00880000",
        "Convert Buffer 1 Start : 0x00000000  Size 0x00880000",
        "Convert Buffer 2 Start : 0x00000000  Size 0x00880000",
        "Convert Buffer 3 Start : 0x00000000  Size 0x00880000",
        "HDMI Buffer Start      : 0x00000000  Size 0x021C0000",
        "Video src to output delay  : 0",
        "Video src to monitor delay : 0",
        "Video src to convert delay : 0",
        "Video src to codec delay   : 0",
        "Video src to frame delay   : 2",
        "Video codec delay          : 2",
        "Video convert delay        : 0",
        "Video scaler delay         : 0",
        "************************************",
    };
    // The whole list is compared, so spacing and number width in the log are fixed as well.
    EXPECT_EQ(block, golden);
}

TEST_F(BoardTest, StateLogOfAnUncompressedPlayback)
{
    SetupSpec spec;
    spec.mode = DaxVideoDeviceSetup::Playback;
    spec.dataType = DaxIdYCbCr10;
    spec.output = DaxIdDualLink1_RGB;
    spec.num = 25;
    spec.den = 1;
    spec.scan = DaxImageDesc::Progressive;
    ASSERT_TRUE(device.open(0, makeSetup(spec), DaxVideoState()));
    const QStringList block = stateBlock(logTexts(QStringLiteral("************************************")));
    // The size has to be certain before the lines are picked by index.
    ASSERT_EQ(block.size(), 31);
    EXPECT_EQ(block[1], QStringLiteral("Video: YCbCr10 Size: 1920x1080p, Aspect 16:9, Frame Rate: 25/1"));
    EXPECT_EQ(block[3], QStringLiteral("Data Mode: 3, Sequence Depth 24, RGB: N, 4K: N, 60p: N"));
    EXPECT_EQ(block[4], QStringLiteral("Input Mode  Cnt: 0, RGB: N, Raw: N, Tsg: N"));
    // Both values come from the output selection: a dual link counts as 2, and its RGB suffix sets
    // the flag without changing the RGB entry of the data mode line.
    EXPECT_EQ(block[5], QStringLiteral("Output Mode Cnt: 2, RGB: Y"));
    // Uncompressed playback reads its pictures through one frame buffer player, which ProRes
    // playback does not need.
    EXPECT_EQ(block[6], QStringLiteral("Active FB Capture Count 0  FB Play Count 1"));
    EXPECT_EQ(block[10], QStringLiteral("Anc Ext Buffer Start   : 0x00FD2000  Size 0x00010000"));
    EXPECT_EQ(block[11], QStringLiteral("ProRes Buffer Start    : 0x00000000  Size 0x00000000"));
    // The frame buffer starts behind three ancillary slots, 0x00FD2000 plus 0x00030000, the same
    // place where the ProRes area begins in ProRes playback.
    EXPECT_EQ(block[12], QStringLiteral("Frame Buffer 0 Start   : 0x01002000  Size 0x00800000"));
}

} // namespace
