// The controller's life cycle, parameter dispatch and publication of the transport state.
#include "mainobjectfixture.h"

#include "vtrobject.h"

#include "mainobject_formats.h"

#include "daxplaylist.h"
#include "daxvbiinfo.h"

#include "paramstore/paramids.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

#include <functional>

namespace {

using recordertest::LogCapture;
using recordertest::MainObjectTest;
using recordertest::waitUntil;

// Follows one controller from construction to shutdown through the published parameters:
// RecorderRunning goes from 1 to 0 and TransportState from 1 to 20. The parameters stay readable
// after the transport object has gone, so the end can still be seen from outside.
TEST_F(MainObjectTest, RunsAfterConstructionAndPublishesTheEndOnShutdown)
{
    makeMainObject();
    ASSERT_NE(mo->vtr(), nullptr);
    EXPECT_EQ(getUInt(eParamID_RecorderRunning), 1u);
    // The stopped state is waited for rather than read at once, because it need not have been
    // published by the time construction returns.
    EXPECT_TRUE(waitForParam(eParamID_TransportState, 1));

    invoke("shutdown");
    // From here on vtr() and alarmHandler() return null, so nothing below may go through them.
    EXPECT_EQ(mo->vtr(), nullptr);
    EXPECT_EQ(mo->alarmHandler(), nullptr);
    EXPECT_EQ(getUInt(eParamID_RecorderRunning), 0u);
    EXPECT_EQ(getUInt(eParamID_TransportState), 20u);
    // Changes after the transport has gone are dropped.
    dispatch(eParamID_TransportCommand, 1);
}

// One set of arguments and the state they must leave behind, including for lines that fail to
// parse part way.
struct CommandLineRow
{
    const char* name;
    QStringList args;
    QString activePath;
    // A null string means the row says nothing about the current clip and the comparison is
    // skipped.
    QString clip;
    bool printParams;
    bool looping;
    bool parseFailure;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages;
// without it the row would be shown as raw bytes.
void PrintTo(const CommandLineRow& row, std::ostream* os)
{
    *os << row.name;
}

class CommandLine : public MainObjectTest, public testing::WithParamInterface<CommandLineRow>
{
};

// Options take effect one by one, so those ahead of an error stay applied and those after it are
// never reached. With "-l -x -p" looping is on, "-x" fails and printParams stays false; with "-p
// -c" printParams is already true when the missing clip argument is found.
TEST_P(CommandLine, AppliesOptionsInOrderUntilAnError)
{
    const CommandLineRow& row = GetParam();
    // The capture has to exist before makeMainObject, since the arguments are parsed there and a
    // failure would be logged before anyone listened.
    LogCapture log;
    makeMainObject(row.args);
    EXPECT_EQ(mo->mediaManager()->activePath(), row.activePath);
    if (!row.clip.isNull()) {
        EXPECT_EQ(mo->currentClip(), row.clip);
    }
    EXPECT_EQ(mo->printParams(), row.printParams);
    EXPECT_EQ(mo->vtr()->state().isLooping(), row.looping);
    // The count is checked for good rows too: they must log no failure at all, and bad rows
    // exactly one.
    EXPECT_EQ(log.countAfterSync(QStringLiteral("Command line parse failure")), row.parseFailure ? 1 : 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(MainObject, CommandLine, testing::Values(
    CommandLineRow{"ClipPath", {"-c", "/media/a/clip.mov"}, "/media/a", "clip.mov", false, false, false},
    CommandLineRow{"BareClipName", {"-c", "clip.mov"}, "", "clip.mov", false, false, false},
    CommandLineRow{"TrailingSlash", {"-c", "/media/a/"}, "/media/a", "", false, false, false},
    CommandLineRow{"PrintAndLoop", {"-p", "-l", "word"}, "", QString(), true, true, false},
    CommandLineRow{"StopsAtUnknownOption", {"-l", "-x", "-p"}, "", QString(), false, true, true},
    CommandLineRow{"MissingClipArgument", {"-p", "-c"}, "", QString(), true, false, true}),
    [](const testing::TestParamInfo<CommandLineRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(MainObjectTest, HelpPrintsUsageAndAsksTheLoopToEnd)
{
    // Capturing starts before construction because the usage text is written while the arguments
    // are handled.
    testing::internal::CaptureStdout();
    makeMainObject({"-h"});
    const std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can only match at the very start, so this is a "starts
    // with" test; a match further on gives npos.
    EXPECT_EQ(out.rfind("Usage: mox [flags]\nFlags:\n-d ", 0), 0u) << out;
    EXPECT_NE(out.find("-p                  Log extra config parameters\n"), std::string::npos);
    // The queued quit ends the event loop at once, and the orderly shutdown follows.
    QTimer guard;
    // Bounds the test: if no quit arrives within 5 seconds the loop is left with code 1 and the
    // comparison with 0 fails instead of the test hanging.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    // A quit issued directly before exec() would have no effect, so the request has to be waiting
    // in the event queue. A normal quit makes exec() return 0.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(getUInt(eParamID_RecorderRunning), 0u);
}

// Declared ahead because the two types need each other: a row's prepare takes a Dispatch&, while
// Dispatch derives from a template over DispatchRow.
class Dispatch;

// One configuration value and what it must do: to the transport's settings, to the controller, or the
// line it logs. `before` values are dispatched first, after `prepare`.
struct DispatchRow
{
    const char* name;
    quint32 id;
    QVariant value;
    // Looks at the transport's state after the dispatch; null skips the check. A row may combine
    // it with a logged line and a controller check.
    std::function<bool(const VtrState&)> check;
    // Dispatched in the order given. The members from here on have defaults, so a row can stop
    // after the last one it needs.
    std::vector<std::pair<quint32, QVariant>> before = {};
    // Must appear exactly once in the log; null skips the check.
    const char* logged = nullptr;
    std::function<bool(MainObject&)> controller = nullptr;
    // Runs on the fixture after the controller exists, for rows that need media in place first.
    std::function<void(Dispatch&)> prepare = nullptr;
};

void PrintTo(const DispatchRow& row, std::ostream* os)
{
    *os << row.name;
}

class Dispatch : public MainObjectTest, public testing::WithParamInterface<DispatchRow>
{
public:
    // Clips A (3 frames) and B (2), oldest first, in the media directory.
    void twoClips()
    {
        makeMovie(QStringLiteral("A.mov"), 3, 30);
        makeMovie(QStringLiteral("B.mov"), 2, 10);
        // The scan comes last so that both files are already there when the clip lists are built.
        scanMedia();
    }
};

// Runs one row in a fixed order: construct, prepare, dispatch the earlier values, then dispatch
// the value under test and apply whichever checks the row supplies.
TEST_P(Dispatch, SetsTheTransport)
{
    const DispatchRow& row = GetParam();
    makeMainObject();
    if (row.prepare)
        row.prepare(*this);
    for (const auto& [id, value] : row.before)
        dispatch(id, value);
    // Created after the set-up so that lines logged by it do not add to the count.
    // RunningTimecodeOneSwitchesItOff, for one, first dispatches 0, which logs a line of its own.
    LogCapture log;
    dispatch(row.id, row.value);
    if (row.check) {
        EXPECT_TRUE(row.check(mo->vtr()->state()));
    }
    if (row.logged) {
        EXPECT_EQ(log.countAfterSync(QString::fromLatin1(row.logged)), 1);
    }
    if (row.controller) {
        EXPECT_TRUE(row.controller(*mo));
    }
}

// Nothing was asked of the transport.
bool idle(MainObject& m)
{
    // Both parts are needed: a command may have been accepted as a pending mode change while the
    // current state still shows speed 0.
    return !m.vtr()->hasPendingModeChange() && m.vtr()->state().speed() == 0.0;
}

// Builds a row for a transport command that must have no effect. The value is a signed int so that
// -1 can be sent as well.
DispatchRow ignoredCommand(const char* name, int value)
{
    return DispatchRow {name, eParamID_TransportCommand, value, nullptr, {}, nullptr, idle};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(MainObject, Dispatch, testing::Values(
    DispatchRow{"ScanModeVfr", eParamID_RecordScanMode, 2u,
        [](const VtrState& s) { return s.vfrEnable() && !s.forcePSFEncode(); }},
    DispatchRow{"ScanModePsf", eParamID_RecordScanMode, 1u,
        [](const VtrState& s) { return !s.vfrEnable() && s.forcePSFEncode(); }},
    DispatchRow{"OutputScanPsf", eParamID_OutputScanMode, 0u, [](const VtrState& s) { return s.forcePSFOutput(); }},
    DispatchRow{"InConvertScale", eParamID_VideoInConvert, 6u,
        [](const VtrState& s) { return s.videoInConvert() == DaxId(DaxIdConvert4KScale2K); }},
    DispatchRow{"OutConvertCrop", eParamID_VideoOutConvert, 6u,
        [](const VtrState& s) { return s.videoOutConvert() == DaxId(DaxIdConvert2KCropHD); }},
    DispatchRow{"OutConvertOther", eParamID_VideoOutConvert, 5u,
        [](const VtrState& s) { return !s.videoOutConvert().isValid(); }},
    DispatchRow{"HdmiOutputConvert", eParamID_HDMIOutput, 1u,
        [](const VtrState& s) { return s.videoOutputRoute() == DaxId(DaxIdOutputConvert); }},
    DispatchRow{"SuperOutHdmi", eParamID_SuperOut, 5u,
        [](const VtrState& s) { return s.superOut() == DaxId(DaxIdSuperOutHDMI); }},
    DispatchRow{"SuperOutUnsupported", eParamID_SuperOut, 3u,
        [](const VtrState& s) { return !s.superOut().isValid(); }},
    DispatchRow{"AudioLevel15", eParamID_AudioInputLevel, 2u,
        [](const VtrState& s) { return s.audioInputLevel() == DaxId(DaxIdAudioLevel15dBu); }},
    DispatchRow{"EightChannels", eParamID_AudioChannels, 1u, [](const VtrState& s) { return s.audioChans() == 8; }},
    DispatchRow{"CameraEpic", eParamID_CameraData, 3u,
        [](const VtrState& s) { return s.cameraInput() == DaxId(DaxIdRedEpic); }},
    DispatchRow{"CameraBeyondTable", eParamID_CameraData, 10u,
        [](const VtrState& s) { return !s.cameraInput().isValid(); }},
    DispatchRow{"StopOnLossOfVideoInverted", eParamID_StopOnLossOfVideo, 1u,
        [](const VtrState& s) { return !s.stopOnLossOfVideo(); }},
    DispatchRow{"Loop", eParamID_Loop, 1u, [](const VtrState& s) { return s.isLooping(); }},
    DispatchRow{"BarsOn", eParamID_VideoSignalGenMode, 2u,
        [](const VtrState& s) { return s.videoSignalGenMode() == DaxId(DaxIdColorBars75); }},
    DispatchRow{"ToneOff", eParamID_AudioSignalGenMode, 7u,
        [](const VtrState& s) { return !s.audioSignalGenMode().isValid(); }},
    DispatchRow{"IntervalRecord", eParamID_IntervalRecordEnable, 1u,
        [](const VtrState& s) { return s.intervalRecordEnable(); }},
    DispatchRow{"SdiLevelA", eParamID_SDIOutputLevelA, 1u, [](const VtrState& s) { return s.videoOutputSDILevelA(); }},
    DispatchRow{"RunningTimecodeZeroSwitchesRecordOnRunningTimecodeOn", eParamID_RecordOnRunningTimecode, 0, nullptr,
        {}, "Record on Running Timecode: Enabled"},
    DispatchRow{"RunningTimecodeOneSwitchesItOff", eParamID_RecordOnRunningTimecode, 1, nullptr,
        {{eParamID_RecordOnRunningTimecode, 0}}, "Record on Running Timecode: Disabled"},
    DispatchRow{"VolumeNamePaddedToThree", eParamID_VolumeName, QStringLiteral("7"), nullptr, {}, "Reel Name: 007"},
    DispatchRow{"LongerVolumeNameKept", eParamID_VolumeName, QStringLiteral("ABCDE"), nullptr, {}, "Reel Name: ABCDE"},
    DispatchRow{"TimecodePresetSetsTheHours", eParamID_TimecodePreset, 5, nullptr, {}, "Set TC value: 05:00:00:00"},
    DispatchRow{"RecordRefusedWithACameraSelected", eParamID_TransportCommand, 3, nullptr, {{eParamID_CameraData, 2}},
        "Ignoring record command due to camera data input", idle},
    ignoredCommand("CommandMinusOneIgnored", -1),
    ignoredCommand("CommandZeroIgnored", 0),
    ignoredCommand("CommandTwoIgnored", 2),
    ignoredCommand("CommandElevenIgnored", 11),
    ignoredCommand("CommandSixteenIgnored", 16),
    // No medium: the lists stay until one comes, but none of their clips is offered.
    DispatchRow{"EmptyMediaDirectoryKeepsTheClipListsAndOffersNoClip", eParamID_MediaDirectory, QString(), nullptr,
        {}, nullptr,
        [](MainObject& m) {
            // The two clips from prepare remain in the list in use, yet no current clip is
            // reported once the media path is empty.
            return m.mediaManager()->activePath().isEmpty() && m.playListInUse().size() == 2
                && m.currentClip().isEmpty();
        },
        [](Dispatch& d) { d.twoClips(); }},
    DispatchRow{"GotoClipIndex", eParamID_GotoClipIndex, 0, nullptr, {}, nullptr,
        [](MainObject& m) { return m.currentClip() == QStringLiteral("A.mov"); },
        [](Dispatch& d) { d.twoClips(); }}),
    [](const testing::TestParamInfo<DispatchRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(MainObjectTest, KeepsItsOwnSettingsAndLogsUnhandledOnlyWhenAsked)
{
    // The "-p" flag matters for the counts below: it adds the second log line for an id that has
    // no handler.
    makeMainObject({"-p"});
    dispatch(eParamID_PlayMedia, 2u);
    dispatch(eParamID_ReelName, QStringLiteral("R7"));
    dispatch(eParamID_RolloverEnable, 1u);
    dispatch(eParamID_RolloverPath, rolloverDir.path());
    EXPECT_EQ(mo->playMedia(), 2);
    EXPECT_EQ(mo->reelName(), QStringLiteral("R7"));
    EXPECT_TRUE(mo->mediaManager()->isRolloverEnabled());
    EXPECT_EQ(mo->mediaManager()->rolloverPath(), rolloverDir.path());

    LogCapture log;
    dispatch(eParamID_MediaAvailable, 1u);
    // "Param Changed" and, with -p, "Changed" for the id nobody handles.
    EXPECT_EQ(log.countAfterSync(QStringLiteral("MediaAvailable")), 2);
    // A value from outside stays on its line.
    dispatch(eParamID_ClipToDelete, QStringLiteral("a\nforged.mov"));
    // The line feed must be logged as the four characters \x0A. Two lines are expected here, as
    // for MediaAvailable above.
    EXPECT_EQ(log.countAfterSync(QStringLiteral("a\\x0Aforged.mov")), 2) << log.text().toStdString();
    // Counts the word in whatever form it was logged. Equality with the escaped count shows that
    // no line carries it unescaped.
    EXPECT_EQ(log.countAfterSync(QStringLiteral("forged")), 2);
    dispatch(eParamID_GotoClipName, QStringLiteral("b\nforged.mov"));
    EXPECT_EQ(log.countAfterSync(QStringLiteral("Can't goto clip: 'b\\x0Aforged.mov' not found")), 1)
        << log.text().toStdString();
    // The capture is still the same one, so the total is cumulative: two from ClipToDelete plus
    // two from GotoClipName, one of which is the "not found" line.
    EXPECT_EQ(log.countAfterSync(QStringLiteral("forged")), 4);
}

// Uses setParam where the other tests call dispatch directly, so the change has to travel through
// the parameter service before it reaches the transport.
TEST_F(MainObjectTest, ChangesThroughTheServiceReachTheTransport)
{
    makeMainObject();
    setParam(eParamID_EncodeType, 1u);
    // Delivery is not immediate, so the state is read afresh on each poll until the encode format
    // matches.
    EXPECT_TRUE(waitUntil([&] { return mo->vtr()->state().encodeFormat() == encodeTypeToID(1); }));
}

// The check works from the stored parameters, not from arguments: audio input 2 with channel
// setting 1 (eight channels) is a mismatch, and going back to setting 0 resolves it.
TEST_F(MainObjectTest, AudioChannelMismatchAlarmFollowsTheStoredSettings)
{
    makeMainObject();
    setParam(eParamID_AudioInput, 2u);
    setParam(eParamID_AudioChannels, 1u);
    // Drops alarms raised during construction or by the two settings, leaving those from the
    // explicit validations below.
    alarms.clear();
    mo->validateAudioChannels();
    setParam(eParamID_AudioChannels, 0u);
    mo->validateAudioChannels();
    const auto raised = alarmsWithId(DaxIdAlarmAudioChanMismatch);
    // An assertion rather than an expectation, because the next lines index both entries.
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[0].level(), DaxAlarm::Error);
    EXPECT_EQ(raised[1].level(), DaxAlarm::Clear);
}

// Transport state published for a play speed (and nothing for a speed change the table ignores).
struct SpeedRow
{
    const char* name;
    double speed;
    // The value 8 stands for "nothing published": the test stores it beforehand and expects to
    // find it untouched.
    quint32 published;
};

void PrintTo(const SpeedRow& row, std::ostream* os)
{
    *os << row.name;
}

// Pairs a selected timecode source with what the board read. Without a timecode the result is 0
// whatever the source; with one, source 3 gives 2, and sources 0 and 1 both give 1.
struct TimecodeInRow
{
    const char* name;
    unsigned source; // eParamID_TimecodeSource
    bool inputTimecode; // the board read a timecode from the input
    unsigned published; // eParamID_TimecodeIn
};

void PrintTo(const TimecodeInRow& row, std::ostream* os)
{
    *os << row.name;
}

class PublishedTimecodeIn : public MainObjectTest, public testing::WithParamInterface<TimecodeInRow>
{
};

// What the panel's timecode page names: the kind of timecode the board read from the input.
TEST_P(PublishedTimecodeIn, NamesWhatTheInputCarries)
{
    makeMainObject();
    dispatch(eParamID_TimecodeSource, GetParam().source);
    // No row expects 3, so a slot that failed to publish would leave this value behind and be
    // noticed.
    setParam(eParamID_TimecodeIn, 3u); // VITC: never read by this board
    // Left as constructed, it carries no input timecode, which is what the "nothing read" rows
    // rely on.
    DaxVbiInfo info;
    if (GetParam().inputTimecode)
        info.setInputTimecode(DaxTimecode(1, 0, 0, 0, 30, DaxTimecode::Valid));
    // The slot is called by name, so a wrong name or signature shows up only as a false return at
    // run time, hence the assertion. The direct connection runs it before the call returns, and
    // the parameter can be read straight away.
    ASSERT_TRUE(QMetaObject::invokeMethod(mo.get(), "vbi", Qt::DirectConnection, Q_ARG(DaxVbiInfo, info)));
    EXPECT_EQ(getUInt(eParamID_TimecodeIn), GetParam().published);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(MainObject, PublishedTimecodeIn, testing::Values(
    TimecodeInRow{"Rp188Read",            1, true,  1},
    TimecodeInRow{"LtcRead",              3, true,  2},
    TimecodeInRow{"NothingRead",          1, false, 0},
    TimecodeInRow{"LtcSourceNothingRead", 3, false, 0},
    TimecodeInRow{"InternalSourceRp188",  0, true,  1}),
    testing::PrintToStringParamName());
// clang-format on

class PublishedSpeed : public MainObjectTest, public testing::WithParamInterface<SpeedRow>
{
};

TEST_P(PublishedSpeed, FollowsTheLadderTable)
{
    makeMainObject();
    VtrState from;
    // Starting from another mode makes this a genuine mode change, so a speed of 0.0 is also
    // published, as 15.
    from.setMode(VtrMode::StandbyOff);
    VtrState to = from;
    to.setMode(VtrMode::Play);
    to.setSpeed(GetParam().speed);
    setParam(eParamID_TransportState, 8u); // never written by the recorder
    ASSERT_TRUE(QMetaObject::invokeMethod(
        mo.get(), "vtrStateChanged", Qt::DirectConnection, Q_ARG(VtrState, from), Q_ARG(VtrState, to)));
    EXPECT_EQ(getUInt(eParamID_TransportState), GetParam().published);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(MainObject, PublishedSpeed, testing::Values(
    SpeedRow{"Normal", 1.0, 3}, SpeedRow{"Half", 0.5, 3}, SpeedRow{"Two", 2.0, 4}, SpeedRow{"AlmostFour", 3.999, 4},
    SpeedRow{"Four", 4.0, 5}, SpeedRow{"Eight", 8.0, 6}, SpeedRow{"Sixteen", 16.0, 7}, SpeedRow{"Still", 0.0, 15},
    SpeedRow{"Reverse", -1.0, 9}, SpeedRow{"ReverseHalf", -0.5, 9}, SpeedRow{"ReverseTwo", -2.0, 10},
    SpeedRow{"ReverseFour", -4.0, 11}, SpeedRow{"ReverseEight", -8.0, 12}, SpeedRow{"ReverseSixteen", -16.0, 13},
    SpeedRow{"NotANumber", std::nan(""), 8}),
    [](const testing::TestParamInfo<SpeedRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(MainObjectTest, PublishesModeChangesButNotOtherStateChanges)
{
    makeMainObject();
    // Stores 8 before every call so that each result stands alone and an 8 coming back means the
    // slot wrote nothing.
    auto stateChanged = [&](const VtrState& from, const VtrState& to) {
        setParam(eParamID_TransportState, 8u);
        // An ASSERT macro returns without a value on failure and so cannot be used in a lambda
        // that returns one.
        EXPECT_TRUE(QMetaObject::invokeMethod(
            mo.get(), "vtrStateChanged", Qt::DirectConnection, Q_ARG(VtrState, from), Q_ARG(VtrState, to)));
        return getUInt(eParamID_TransportState);
    };
    VtrState play;
    play.setMode(VtrMode::Play);
    play.setSpeed(2.0);
    VtrState looped = play;
    looped.setLooping(true);
    // Only the loop flag differs, so nothing is published.
    EXPECT_EQ(stateChanged(play, looped), 8u);
    VtrState faster = play;
    faster.setSpeed(4.0);
    // The mode stays Play, but going from speed 2.0 to 4.0 moves to another step of the ladder and
    // is published.
    EXPECT_EQ(stateChanged(play, faster), 5u);
    // Record is published once the transport records pictures; until then the transport is stopped.
    VtrState record;
    record.setMode(VtrMode::Record);
    EXPECT_EQ(stateChanged(play, record), 1u);
    VtrState shutdown;
    shutdown.setMode(VtrMode::Shutdown);
    // This slot stays silent on the change to Shutdown; the controller's own shutdown, tested at
    // the top, is where 20 appears.
    EXPECT_EQ(stateChanged(record, shutdown), 8u);
}

// The expected values come from the same conversion functions, so this checks that the right image
// reaches the right parameter, not the conversion tables themselves.
TEST_F(MainObjectTest, PublishesInputAndRecordFormats)
{
    makeMainObject();
    DaxImageDesc image;
    image.setSize(1920, 1080);
    image.setFrameRate(25, 1);
    DaxVideoState state;
    state.setInputImageDesc(image);
    // Input and capture share one image here, so the input and record formats describe the same
    // picture.
    state.setCaptureImageDesc(image);
    state.setValid(true);
    ASSERT_TRUE(QMetaObject::invokeMethod(
        mo.get(), "vtrInputFormatChanged", Qt::DirectConnection, Q_ARG(int, 0), Q_ARG(DaxVideoState, state)));
    EXPECT_EQ(getUInt(eParamID_InputFormat), quint32(imageDescToInputFormat(image)));
    EXPECT_EQ(getUInt(eParamID_RecordFormat), quint32(imageDescToRecordFormat(image)));

    // Another input changes nothing; an inhibited input publishes record format 2.
    setParam(eParamID_InputFormat, 0u);
    ASSERT_TRUE(QMetaObject::invokeMethod(
        mo.get(), "vtrInputFormatChanged", Qt::DirectConnection, Q_ARG(int, 1), Q_ARG(DaxVideoState, state)));
    EXPECT_EQ(getUInt(eParamID_InputFormat), 0u);
    // The inhibit overrides only the record format. The input format is still derived from the
    // image, replacing the 0 stored above.
    state.setRecInhibit(DaxId(DaxIdRecordInhibitUnsupportedInput));
    ASSERT_TRUE(QMetaObject::invokeMethod(
        mo.get(), "vtrInputFormatChanged", Qt::DirectConnection, Q_ARG(int, 0), Q_ARG(DaxVideoState, state)));
    EXPECT_EQ(getUInt(eParamID_RecordFormat), 2u);
    EXPECT_EQ(getUInt(eParamID_InputFormat), quint32(imageDescToInputFormat(image)));
}

// The flag passed with the firmware name selects the status: false publishes 1 and true publishes
// 2.
TEST_F(MainObjectTest, PublishesFirmwareLoadingAndTheVfrAlarm)
{
    makeMainObject();
    ASSERT_TRUE(QMetaObject::invokeMethod(mo.get(), "firmwareLoading", Qt::DirectConnection,
        Q_ARG(QString, QStringLiteral("tavin_4k")), Q_ARG(bool, false)));
    EXPECT_EQ(getUInt(eParamID_FirmwareLoadStatus), 1u);
    ASSERT_TRUE(QMetaObject::invokeMethod(mo.get(), "firmwareLoading", Qt::DirectConnection,
        Q_ARG(QString, QStringLiteral("tavin_4k")), Q_ARG(bool, true)));
    EXPECT_EQ(getUInt(eParamID_FirmwareLoadStatus), 2u);

    // Clears earlier alarms so that the list holds just the raise and the clear that follow.
    alarms.clear();
    ASSERT_TRUE(
        QMetaObject::invokeMethod(mo.get(), "vtrRaiseVFRAlarm", Qt::DirectConnection, Q_ARG(bool, true)));
    ASSERT_TRUE(
        QMetaObject::invokeMethod(mo.get(), "vtrRaiseVFRAlarm", Qt::DirectConnection, Q_ARG(bool, false)));
    // Both calls use the same alarm id and differ in level: true reports Error, false reports
    // Clear, in the order they were made.
    const auto vfr = alarmsWithId(DaxIdAlarmNonVFRFormat);
    ASSERT_EQ(vfr.size(), 2u);
    EXPECT_EQ(vfr[0].level(), DaxAlarm::Error);
    EXPECT_EQ(vfr[0].sourceFile(), QStringLiteral("mainobject"));
    EXPECT_EQ(vfr[1].level(), DaxAlarm::Clear);
}

} // namespace
