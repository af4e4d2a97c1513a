// Event-loop tests of the transport with the scripted board and the in-memory stream.
#include "vtrobject.h"

#include "recordertestsupport.h"
#include "vtrtestengines.h"

#include "daximage.h"
#include "daxlog.h"
#include "zel/sysroot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <memory>

using namespace recordertest;
using namespace std::chrono_literals;

namespace {

DaxImageDesc hdDesc(int num = 25000, int den = 1000)
{
    DaxImageDesc desc;
    desc.setSize(1920, 1080);
    desc.setAspectRatio(16, 9);
    desc.setFrameRate(num, den);
    desc.setScanMode(DaxImageDesc::Progressive);
    desc.setDataType(DaxIdProRes422);
    return desc;
}

DaxAudioDesc stereoDesc()
{
    DaxAudioDesc desc;
    desc.setDataType(DaxIdPCM_S24LE);
    desc.setChans(2);
    desc.setSampleRate(DaxRational(48000, 1));
    desc.setFrameRate(DaxVideoRate(25000, 1000));
    return desc;
}

int frameNumber(const DaxFrame& frame)
{
    return frame.meta().valueFor(DaxIdFrameNumber).toInt();
}

// A clip of n frames in the store, each with its number in the picture and a timecode from 01:00:00:00.
void makeClip(const QString& name, int n, const DaxImageDesc& desc = hdDesc())
{
    DaxStreamInfo info;
    info.vids().append(desc);
    info.auds().append(stereoDesc());
    for (int i = 0; i < n; ++i) {
        DaxFrame frame;
        DaxImage image;
        image.setDesc(desc);
        image.planes().append(DaxBuffer(4096));
        image.planes().first().copyFromExtBuffer(&i, sizeof i);
        frame.vids().append(image);
        DaxAudio audio;
        audio.setDesc(stereoDesc());
        audio.buffer() = DaxBuffer(1920 * 6);
        audio.setSamples(1920);
        frame.auds().append(audio);
        frame.meta().insert(DaxIdTimecode, QVariant::fromValue(DaxTimecode(90000 + i, 25, false)));
        MemoryStore::instance().put(name, i, frame, info);
    }
}

class VtrObjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        installTestEngines();
        if (qEnvironmentVariableIsSet("VTR_TEST_LOG"))
            daxLogOpenDisplay();
        MemoryStore::instance().clear();
        MemoryStream::writeDelayMs = 0;
        MemoryStream::failWritesFrom = -1;
        MemoryStream::writeError = EIO;
        MemoryStream::refuseOpens = 0;
        vtr = std::make_unique<VtrObject>();
        dev = TestDevice::current();
        ASSERT_NE(dev, nullptr);
        VtrObject* v = vtr.get();
        QObject::connect(v, &VtrObject::requestRecordStreamDesc, [this](QVariant& desc) {
            if (recordDescOverride.isNull())
                desc = QVariant(QStringLiteral("clip%1.mov").arg(++recordings));
            else
                desc = recordDescOverride;
        });
        QObject::connect(v, &VtrObject::requestPlaybackStreamDesc, [this](QVariant& desc, int& fnum) {
            desc = playDesc;
            fnum = playStart;
        });
        QObject::connect(v, &VtrObject::requestRecordInhibit, [this](DaxId& reason) {
            if (inhibit.isValid())
                reason = inhibit;
        });
        QObject::connect(
            v, &VtrObject::recordFailedToStart, [this](DaxId& reason) { refusals.append(reason); });
        QObject::connect(v, &VtrObject::modeChanged, [this](const VtrMode& from, const VtrMode& to) {
            modes.append({from.value(), to.value()});
        });
        QObject::connect(
            v, &VtrObject::stateChanged, [this](const VtrState&, const VtrState&) { ++stateChanges; });
        QObject::connect(
            v, &VtrObject::alarmTriggered, [this](const DaxAlarm& alarm) { alarms.append(alarm); });
        QObject::connect(v, &VtrObject::storageInUse, [this](bool inUse) { storage.append(inUse); });
        QObject::connect(v, &VtrObject::streamIsClosed, [this] { ++closes; });
        QObject::connect(v, &VtrObject::frameDropped, [this] { ++dropped; });
        QObject::connect(v, &VtrObject::shutdownIsComplete, [this] { ++shutdowns; });
        QObject::connect(
            v, &VtrObject::inputFormatChanged, [this](int, const DaxVideoState&) { ++inputReports; });
    }

    void TearDown() override
    {
        if (vtr && !vtr->isShutdownComplete()) {
            vtr->setShutdownTimeout(2000);
            vtr->shutdown();
            pump([this] { return vtr->isShutdownComplete(); });
        }
        vtr.reset();
    }

    // Runs the event loop with an interrupt each round until the predicate holds.
    bool pump(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = 10s)
    {
        return waitUntil(
            [&] {
                if (TestDevice* d = TestDevice::current())
                    d->tick();
                return predicate();
            },
            timeout);
    }

    // Runs the event loop for a while, ticking.
    void run(std::chrono::milliseconds time)
    {
        pump([] { return false; }, time);
    }

    bool settledIn(VtrMode::Value mode)
    {
        return pump(
            [&] { return vtr->state().mode() == mode && !vtr->hasPendingModeChange() && vtr->canProcess(); });
    }

    void setInput(const DaxImageDesc& desc) { emit dev->inputChanged(0, TestDevice::inputState(desc)); }

    void startInStandbyOff(const DaxImageDesc& desc = hdDesc())
    {
        setInput(desc);
        vtr->start();
        ASSERT_TRUE(settledIn(VtrMode::StandbyOff));
    }

    // Started, then a record request while the board is still in a set-up: the change stays pending.
    void requestRecordDuringASetUp()
    {
        startInStandbyOff();
        dev->setupDelayMs = 300;
        setInput(hdDesc(30000, 1001));
        ASSERT_TRUE(pump([&] { return dev->setups.size() == 2; }));
        vtr->record();
        ASSERT_TRUE(vtr->hasPendingModeChange());
    }

    // Records n captured frames and stops; returns the stream's frames.
    QList<DaxFrame> recordFrames(int n)
    {
        vtr->record();
        EXPECT_TRUE(settledIn(VtrMode::Record));
        dev->capture(n);
        EXPECT_TRUE(pump([&] { return dev->framesReadable() == 0; }));
        return stopRecording();
    }

    QList<DaxFrame> stopRecording()
    {
        const int closed = closes;
        vtr->standbyOff();
        EXPECT_TRUE(settledIn(VtrMode::StandbyOff));
        EXPECT_TRUE(pump([&] { return closes > closed; }));
        return MemoryStore::instance().frames(QStringLiteral("clip%1.mov").arg(recordings));
    }

    int countAlarms(int id, int level) const
    {
        int n = 0;
        for (const DaxAlarm& alarm : alarms)
            n += alarm.id() == id && alarm.level() == level ? 1 : 0;
        return n;
    }

    // Starts playing the clip and waits until the board runs the playback set-up.
    void startPlaying(double speed = 1.0)
    {
        vtr->play(speed);
        ASSERT_TRUE(pump([&] { return !dev->played.isEmpty(); }));
    }

    QList<int> playedNumbers(int from = 0) const
    {
        QList<int> numbers;
        for (int i = from; i < dev->played.size(); ++i)
            numbers.append(frameNumber(dev->played.at(i)));
        return numbers;
    }

    std::unique_ptr<VtrObject> vtr;
    TestDevice* dev = nullptr;
    int recordings = 0;
    QVariant recordDescOverride;
    QVariant playDesc = QVariant(QStringLiteral("play.mov"));
    int playStart = 0;
    DaxId inhibit;
    QList<DaxId> refusals;
    QList<QPair<int, int>> modes;
    QList<DaxAlarm> alarms;
    QList<bool> storage;
    int stateChanges = 0;
    int closes = 0;
    int dropped = 0;
    int shutdowns = 0;
    int inputReports = 0;
};

// --- Start, set-ups and setters -------------------------------------------------------------------

struct StartRow
{
    const char* name;
    int num;
    int den;
    bool input;
    int buffers;
};

class VtrStartTest : public VtrObjectTest, public testing::WithParamInterface<StartRow>
{
};

TEST_P(VtrStartTest, StartEntersStandbyOffWithTheRecordSetup)
{
    const StartRow& row = GetParam();
    if (row.input)
        setInput(hdDesc(row.num, row.den));
    vtr->start();
    ASSERT_TRUE(settledIn(VtrMode::StandbyOff));
    ASSERT_EQ(dev->setups.size(), 1);
    const DaxVideoDeviceSetup setup = dev->setups.first();
    EXPECT_TRUE(setup.isInCapture());
    EXPECT_EQ(setup.maxBuffers(), row.buffers);
    EXPECT_EQ(setup.imageDesc().dataType(), DaxId(DaxIdProRes422));
    EXPECT_EQ(setup.videoInputSource(), DaxId(DaxIdSDI1));
    EXPECT_EQ(setup.audioDesc().chans(), 2);
    EXPECT_EQ(dev->property(DaxIdTransportState).toInt(), int(DaxIdStop));
    ASSERT_EQ(modes.size(), 1);
    EXPECT_EQ(modes.first(), qMakePair(int(VtrMode::Invalid), int(VtrMode::StandbyOff)));
    EXPECT_EQ(stateChanges, 1);
    // A second stop changes nothing.
    vtr->standbyOff();
    EXPECT_EQ(modes.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Rates, VtrStartTest,
    testing::Values(StartRow {"p25", 25000, 1000, true, 150}, StartRow {"p2997", 30000, 1001, true, 180},
        StartRow {"noInputDefault24", 0, 0, false, 144}),
    [](const testing::TestParamInfo<StartRow>& info) { return std::string(info.param.name); });

TEST_F(VtrObjectTest, SettersWithinHalfASecondGiveOneSetupAndAnEqualSetupIsSkipped)
{
    startInStandbyOff();
    LogCapture log;
    vtr->setEncodeFormat(DaxIdProRes422HQ);
    vtr->setAudioChans(8);
    vtr->setVideoInputSource(DaxIdSDI2);
    vtr->setAudioChans(4); // refused
    vtr->setEncodeFormat(DaxId()); // refused
    run(900ms);
    ASSERT_EQ(dev->setups.size(), 2);
    const DaxVideoDeviceSetup setup = dev->setups.last();
    EXPECT_EQ(setup.imageDesc().dataType(), DaxId(DaxIdProRes422HQ));
    EXPECT_EQ(setup.audioDesc().chans(), 8);
    EXPECT_EQ(setup.videoInputSource(), DaxId(DaxIdSDI2));
    EXPECT_EQ(vtr->state().audioChans(), 8);
    EXPECT_EQ(log.countAfterSync(QStringLiteral("Unsupported number of channels")), 1);
    EXPECT_EQ(log.countAfterSync(QStringLiteral("Encode format is invalid")), 1);

    // There and back within the half second: the reset finds the board's set-up current.
    vtr->setEncodeFormat(DaxIdProRes422);
    vtr->setEncodeFormat(DaxIdProRes422HQ);
    run(900ms);
    EXPECT_EQ(dev->setups.size(), 2);
    EXPECT_EQ(log.countAfterSync(QStringLiteral("VIDEO DEVICE: Setup is current, no need to change it")), 1);
}

TEST_F(VtrObjectTest, SettersInRecordWaitForTheNextSetup)
{
    startInStandbyOff();
    vtr->record();
    ASSERT_TRUE(settledIn(VtrMode::Record));
    const int setups = int(dev->setups.size());
    dev->capture(3);
    vtr->setVideoInputSource(DaxIdSDI2);
    run(800ms);
    EXPECT_EQ(dev->setups.size(), setups);
    EXPECT_EQ(vtr->state().videoInputSource(), DaxId(DaxIdSDI2));
    stopRecording();
    ASSERT_EQ(dev->setups.size(), setups + 1);
    EXPECT_EQ(dev->setups.last().videoInputSource(), DaxId(DaxIdSDI2));
}

TEST_F(VtrObjectTest, InputChangeForcesASetupAndIsReported)
{
    startInStandbyOff();
    const int reports = inputReports;
    // The same picture from another source: the record set-up is equal, yet handed over again.
    DaxVideoState state = TestDevice::inputState(hdDesc());
    state.setInputSource(DaxIdSDI2);
    emit dev->inputChanged(0, state);
    emit dev->inputChanged(1, TestDevice::inputState(hdDesc(30000, 1001))); // other inputs are ignored
    run(800ms);
    EXPECT_EQ(dev->setups.size(), 2);
    EXPECT_EQ(dev->setups.at(0), dev->setups.at(1));
    EXPECT_EQ(inputReports, reports + 1);

    // A new format changes the set-up.
    setInput(hdDesc(30000, 1001));
    run(800ms);
    ASSERT_EQ(dev->setups.size(), 3);
    EXPECT_EQ(dev->setups.last().maxBuffers(), 180);
}

TEST_F(VtrObjectTest, FailedSetupFallsBackOnceThenStaysInStandbyOffWithAnAlarm)
{
    startInStandbyOff();
    dev->setupAnswer = TestDevice::FailLater;
    vtr->setEncodeFormat(DaxIdProRes422HQ);
    run(1500ms);
    ASSERT_EQ(dev->setups.size(), 3);
    EXPECT_TRUE(dev->setups.at(1).isInCapture());
    EXPECT_TRUE(dev->setups.at(2).isInPlayback()); // the default set-up
    EXPECT_EQ(countAlarms(DaxIdAlarmInvalidSelection, DaxAlarm::Error), 1);
    EXPECT_EQ(vtr->state().mode(), VtrMode(VtrMode::StandbyOff));
}

TEST_F(VtrObjectTest, ClipNameReachesTheDeviceOnlyWhenItChanges)
{
    startInStandbyOff();
    for (int i = 0; i < 3; ++i)
        vtr->setCurrentClipName(QStringLiteral("A001"));
    EXPECT_EQ(dev->propertyCount(DaxIdCurrentClipName), 1);
    vtr->setCurrentClipName(QStringLiteral("A002"));
    EXPECT_EQ(dev->propertyCount(DaxIdCurrentClipName), 2);
    EXPECT_EQ(dev->property(DaxIdCurrentClipName).toString(), QStringLiteral("A002"));
}

// --- Record ---------------------------------------------------------------------------------------

TEST_F(VtrObjectTest, RecordedFramesAllReachTheStreamInOrder)
{
    startInStandbyOff();
    // A slow medium keeps frames in the cache when the stop comes.
    MemoryStream::writeDelayMs = 3;
    const QList<DaxFrame> frames = recordFrames(60);
    ASSERT_EQ(frames.size(), 60);
    for (int i = 0; i < frames.size(); ++i)
        ASSERT_EQ(pictureNumber(frames.at(i)), i) << "frame " << i;
    EXPECT_EQ(frames.first().meta().valueFor(DaxIdTimecode).value<DaxTimecode>().toString(),
        QStringLiteral("01:00:00:00"));
    EXPECT_EQ(storage, (QList<bool> {true, false}));
    EXPECT_EQ(dev->transportStates().mid(1, 2), (QList<int> {DaxIdRecord, DaxIdStop}));
    EXPECT_TRUE(MemoryStore::instance().closed(QStringLiteral("clip1.mov")));
}

// A take holds what the board captured from the record request on, and reports when its first picture
// is in the stream (what the recorder then publishes as recording).
TEST_F(VtrObjectTest, TakeStartsWithTheFirstFrameCapturedAfterTheRequest)
{
    startInStandbyOff();
    int started = 0;
    QObject::connect(vtr.get(), &VtrObject::recordingPicturesStarted, [&] { ++started; });
    dev->capture(5); // still in the board when record is pressed
    vtr->record();
    ASSERT_TRUE(settledIn(VtrMode::Record));
    EXPECT_FALSE(vtr->isRecordingPictures());
    EXPECT_EQ(started, 0);
    dev->capture(10);
    ASSERT_TRUE(pump([&] { return dev->framesReadable() == 0 && vtr->isRecordingPictures(); }));
    EXPECT_EQ(started, 1);
    const QList<DaxFrame> frames = stopRecording();
    EXPECT_FALSE(vtr->isRecordingPictures());
    ASSERT_EQ(frames.size(), 10);
    EXPECT_EQ(pictureNumber(frames.first()), 5);
    EXPECT_EQ(started, 1);
}

// Record pressed while the stop before it still closes the movie is carried out once the stop is done;
// a stop pressed after it takes it back.
TEST_F(VtrObjectTest, RecordDuringAStopIsHeldUntilTheStopCompletes)
{
    startInStandbyOff();
    MemoryStream::writeDelayMs = 3;
    vtr->record();
    ASSERT_TRUE(settledIn(VtrMode::Record));
    dev->capture(30);
    ASSERT_TRUE(pump([&] { return dev->framesReadable() == 0; }));
    vtr->standbyOff();
    ASSERT_TRUE(vtr->hasPendingModeChange());
    vtr->record();
    ASSERT_TRUE(settledIn(VtrMode::Record));
    EXPECT_EQ(modes.mid(1),
        (QList<QPair<int, int>> {{VtrMode::StandbyOff, VtrMode::Record},
            {VtrMode::Record, VtrMode::StandbyOff}, {VtrMode::StandbyOff, VtrMode::Record}}));
    EXPECT_EQ(MemoryStore::instance().frames(QStringLiteral("clip1.mov")).size(), 30);

    dev->capture(30);
    ASSERT_TRUE(pump([&] { return dev->framesReadable() == 0; }));
    vtr->standbyOff();
    ASSERT_TRUE(vtr->hasPendingModeChange());
    vtr->record();
    vtr->standbyOff();
    ASSERT_TRUE(settledIn(VtrMode::StandbyOff));
    run(200ms);
    EXPECT_EQ(vtr->state().mode(), VtrMode(VtrMode::StandbyOff));
    EXPECT_EQ(modes.size(), 5);
}

TEST_F(VtrObjectTest, RecordIsRefusedWithAReason)
{
    vtr->start();
    ASSERT_TRUE(settledIn(VtrMode::StandbyOff));
    vtr->record();
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.first(), DaxId(DaxIdRecordInhibitNoInput));

    setInput(hdDesc());
    inhibit = DaxIdRecordInhibitMediaFull;
    vtr->record();
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_EQ(refusals.last(), DaxId(DaxIdRecordInhibitMediaFull));
    EXPECT_EQ(vtr->state().mode(), VtrMode(VtrMode::StandbyOff));

    // The video test signal can always be recorded.
    inhibit = DaxId();
    emit dev->inputChanged(0, DaxVideoState());
    vtr->setVideoSignalGenFormat(hdDesc());
    vtr->setVideoSignalGenMode(DaxIdColorBars75);
    vtr->record();
    EXPECT_EQ(refusals.size(), 2);
    EXPECT_TRUE(settledIn(VtrMode::Record));
    EXPECT_EQ(dev->setups.last().videoInputSource(), DaxId(DaxIdSignalGen1));
}

TEST_F(VtrObjectTest, StopDuringAPendingRecordStartStopsIt)
{
    ASSERT_NO_FATAL_FAILURE(requestRecordDuringASetUp());
    vtr->standbyOff();
    EXPECT_TRUE(pump([&] { return modes.size() == 3 && !vtr->hasPendingModeChange(); }));
    EXPECT_EQ(modes.at(1), qMakePair(int(VtrMode::StandbyOff), int(VtrMode::Record)));
    EXPECT_EQ(modes.at(2), qMakePair(int(VtrMode::Record), int(VtrMode::StandbyOff)));
    EXPECT_EQ(vtr->state().mode(), VtrMode(VtrMode::StandbyOff));
    EXPECT_EQ(storage, (QList<bool> {true, false}));
}

TEST_F(VtrObjectTest, RecordAfterAStopDuringAPendingRecordStartKeepsRecording)
{
    ASSERT_NO_FATAL_FAILURE(requestRecordDuringASetUp());
    vtr->standbyOff();
    vtr->record();
    ASSERT_TRUE(settledIn(VtrMode::Record));
    run(200ms);
    EXPECT_EQ(vtr->state().mode(), VtrMode(VtrMode::Record));
    EXPECT_EQ(modes.size(), 2);
}

TEST_F(VtrObjectTest, DroppedFrameStopsARecordingWithAnAlarm)
{
    startInStandbyOff();
    emit dev->frameDropped(); // in StandbyOff: nothing
    EXPECT_EQ(dropped, 0);
    vtr->record();
    ASSERT_TRUE(settledIn(VtrMode::Record));
    emit dev->frameDropped();
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(countAlarms(DaxIdAlarmDroppedFrame, DaxAlarm::Error), 1);
    EXPECT_TRUE(settledIn(VtrMode::StandbyOff));

    // A hardware read failure stops a recording too, and only logs otherwise.
    vtr->record();
    ASSERT_TRUE(settledIn(VtrMode::Record));
    emit dev->readFromHardwareFailed(DaxError(5));
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(countAlarms(DaxIdAlarmDroppedFrame, DaxAlarm::Error), 2);
    EXPECT_TRUE(settledIn(VtrMode::StandbyOff));
    emit dev->readFromHardwareFailed(DaxError(5));
    EXPECT_EQ(dropped, 2);
}

struct LossRow
{
    const char* name;
    bool stopOnLoss;
    bool picture; // a loss-of-video clip exists for the format
    int alarmId;
    int alarmLevel;
    bool keepsRecording;
};

class VtrLossOfVideoTest : public VtrObjectTest, public testing::WithParamInterface<LossRow>
{
};

TEST_P(VtrLossOfVideoTest, LostInputWhileRecording)
{
    const LossRow& row = GetParam();
    const QString lovPath = QString::fromStdString(
        zel::sysPath("/usr/local/share/media/prores_422/loss_of_video_1080p_422.mov"));
    if (row.picture)
        makeClip(lovPath, 1);
    startInStandbyOff();
    // The picture is read in the background after the set-up; its stream closes once it is in.
    if (row.picture) {
        ASSERT_TRUE(pump([&] { return MemoryStore::instance().closed(lovPath); }));
    }
    vtr->setStopOnLossOfVideo(row.stopOnLoss);
    vtr->record();
    ASSERT_TRUE(settledIn(VtrMode::Record));
    DaxFrame empty;
    empty.meta().insert(DaxIdTimecode, QVariant::fromValue(DaxTimecode(1, 25, false)));
    dev->captureFrame(empty); // before the first good frame: skipped
    dev->capture(3);
    ASSERT_TRUE(pump([&] { return dev->framesReadable() == 0; }));
    dev->captureFrame(empty);
    dev->capture(2);
    ASSERT_TRUE(pump([&] { return dev->framesReadable() == 0; }));
    EXPECT_EQ(countAlarms(row.alarmId, row.alarmLevel), 1);
    EXPECT_EQ(vtr->state().mode().isInModeRecord(), row.keepsRecording);
    const QList<DaxFrame> frames
        = row.keepsRecording ? stopRecording() : MemoryStore::instance().frames("clip1.mov");
    if (row.keepsRecording) {
        ASSERT_EQ(frames.size(), 6);
        EXPECT_EQ(pictureNumber(frames.at(3)), 0); // the clip's picture
        EXPECT_EQ(frames.at(3).meta().valueFor(DaxIdTimecode).value<DaxTimecode>().frame(), 1);
        EXPECT_EQ(pictureNumber(frames.at(4)), 3);
    } else {
        EXPECT_TRUE(pump([&] { return closes == 1; }));
        EXPECT_EQ(MemoryStore::instance().frames("clip1.mov").size(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, VtrLossOfVideoTest,
    testing::Values(LossRow {"stopOnLoss", true, true, DaxIdAlarmInputFormatChanged, DaxAlarm::Error, false},
        LossRow {"continueWithPicture", false, true, DaxIdAlarmInputFormatChanged, DaxAlarm::Warning, true},
        LossRow {"continueWithoutPicture", false, false, DaxIdAlarmInputError, DaxAlarm::Error, false}),
    [](const testing::TestParamInfo<LossRow>& info) { return std::string(info.param.name); });

TEST_F(VtrObjectTest, CameraFlagStartsAndStopsARecording)
{
    startInStandbyOff();
    vtr->setCameraInput(DaxIdCanonC300);
    run(700ms);
    auto cameraFrame = [&](bool recording) {
        DaxFrame frame = dev->makeCaptureFrame();
        frame.meta().insert(DaxIdCameraIsRecording, recording);
        return frame;
    };
    dev->capture(2); // no flag: nothing
    ASSERT_TRUE(pump([&] { return dev->framesReadable() == 0; }));
    EXPECT_TRUE(vtr->state().mode().isInModeStandbyOff());
    dev->captureFrame(cameraFrame(true));
    ASSERT_TRUE(settledIn(VtrMode::Record));
    dev->captureFrame(cameraFrame(true));
    dev->capture(3);
    dev->captureFrame(cameraFrame(false));
    ASSERT_TRUE(settledIn(VtrMode::StandbyOff));
    ASSERT_TRUE(pump([&] { return closes == 1; }));
    EXPECT_EQ(MemoryStore::instance().frames("clip1.mov").size(), 4);
}

TEST_F(VtrObjectTest, IntervalRecordKeepsEveryNthFrame)
{
    startInStandbyOff();
    vtr->setIntervalRecordEnable(true);
    vtr->setRecordIntervalTime(0); // per second
    vtr->setRecordInterval(5); // five a second at 25 frames per second: every fifth frame
    const QList<DaxFrame> frames = recordFrames(30);
    QList<int> numbers;
    for (const DaxFrame& frame : frames)
        numbers.append(pictureNumber(frame));
    EXPECT_EQ(numbers, (QList<int> {4, 9, 14, 19, 24, 29}));
}

TEST_F(VtrObjectTest, RunningTimecodeStartsAndStopsARecording)
{
    startInStandbyOff();
    vtr->setRecordOnRunningTimecode(true);
    // Interrupts carrying a running, then a standing input timecode.
    int tc = 1000;
    ASSERT_TRUE(waitUntil([&] {
        dev->tick(DaxTimecode(tc++, 25, false));
        return vtr->state().mode().isInModeRecord();
    }));
    ASSERT_TRUE(waitUntil([&] {
        dev->tick(DaxTimecode(tc, 25, false));
        return vtr->state().mode().isInModeStandbyOff() && !vtr->hasPendingModeChange();
    }));
    EXPECT_EQ(modes.size(), 3);
}

// --- Device and stream events, alarms and statistics ----------------------------------------------

DaxVideoRefState reference(bool present, bool locked)
{
    DaxVideoRefState ref;
    ref.setPresent(present);
    ref.setLocked(locked);
    return ref;
}

// The once-a-second check hands both reference alarms over; only changes reach the handler.
TEST_F(VtrObjectTest, ReferenceAlarmsReportTheirChanges)
{
    startInStandbyOff();
    struct Step
    {
        const char* name;
        bool present;
        bool locked;
        QList<QPair<int, int>> raised; // id and level of the alarms passed on, in order
    };
    const Step steps[] = {
        {"Locked", true, true, {}},
        {"LockedAgain", true, true, {}},
        {"PresentButNotLocked", true, false, {{DaxIdAlarmGenlockMismatch, DaxAlarm::Error}}},
        {"Missing", false, false,
            {{DaxIdAlarmGenlockMismatch, DaxAlarm::Clear}, {DaxIdAlarmGenlockMissing, DaxAlarm::Error}}},
        {"MissingAgain", false, false, {}},
        {"LockedAgainAfterAll", true, true, {{DaxIdAlarmGenlockMissing, DaxAlarm::Clear}}},
    };
    bool first = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        emit dev->refInputChanged(0, reference(step.present, step.locked));
        QCoreApplication::processEvents();
        alarms.clear();
        QMetaObject::invokeMethod(vtr.get(), "checkForAlarms");
        QList<QPair<int, int>> raised;
        for (const DaxAlarm& alarm : alarms) {
            ASSERT_TRUE(alarm.msg().isEmpty());
            raised.append({alarm.id().value(), alarm.level()});
        }
        // The timer may have reported the first state already.
        if (!first) {
            EXPECT_EQ(raised, step.raised);
        }
        first = false;
    }
}

// Until the device has reported its reference, no check says anything about it: the first check comes
// before the board's detector has looked.
TEST_F(VtrObjectTest, ReferenceAlarmsWaitForTheDevicesFirstReport)
{
    startInStandbyOff();
    const auto referenceAlarms = [&] {
        alarms.clear();
        QMetaObject::invokeMethod(vtr.get(), "checkForAlarms");
        QList<QPair<int, int>> found;
        for (const DaxAlarm& alarm : alarms) {
            if (alarm.id().value() == DaxIdAlarmGenlockMissing
                || alarm.id().value() == DaxIdAlarmGenlockMismatch)
                found.append({alarm.id().value(), alarm.level()});
        }
        return found;
    };
    EXPECT_EQ(referenceAlarms(), (QList<QPair<int, int>> {}));
    emit dev->refInputChanged(0, reference(false, false));
    QCoreApplication::processEvents();
    EXPECT_EQ(referenceAlarms(),
        (QList<QPair<int, int>> {
            {DaxIdAlarmGenlockMismatch, DaxAlarm::Clear}, {DaxIdAlarmGenlockMissing, DaxAlarm::Error}}));
}

// The detector reports only changes: with no reference at all it never reports, and the reference counts
// as missing from the second check (a second apart) after the board's first set-up.
TEST_F(VtrObjectTest, NoReferenceReportedIsMissingASecondAfterTheFirstSetUp)
{
    startInStandbyOff();
    const auto genlockMissing = [&] {
        alarms.clear();
        QMetaObject::invokeMethod(vtr.get(), "checkForAlarms");
        for (const DaxAlarm& alarm : alarms)
            if (alarm.id().value() == DaxIdAlarmGenlockMissing)
                return alarm.level() == DaxAlarm::Error;
        return false;
    };
    // Started, the board is set up: the check right after that waits, the next one raises the alarm.
    EXPECT_FALSE(genlockMissing());
    EXPECT_TRUE(genlockMissing());
}

struct PlayDropRow
{
    const char* name;
    double speed;
    bool stopOnFrameDrop;
    int level; // of alarm 1904, -1 for none
    const char* message;
    double speedAfter;
};

void PrintTo(const PlayDropRow& row, std::ostream* os)
{
    *os << row.name;
}

class VtrPlayDropTest : public VtrObjectTest, public testing::WithParamInterface<PlayDropRow>
{
};

TEST_P(VtrPlayDropTest, DroppedFrameWhilePlaying)
{
    const PlayDropRow& row = GetParam();
    makeClip("play.mov", 500);
    vtr->setStopOnFrameDrop(row.stopOnFrameDrop);
    startInStandbyOff();
    startPlaying(row.speed);
    ASSERT_TRUE(settledIn(VtrMode::Play));
    alarms.clear();
    emit dev->frameDropped();
    EXPECT_EQ(dropped, row.level < 0 ? 0 : 1);
    ASSERT_EQ(alarms.size(), row.level < 0 ? 0 : 1);
    if (row.level >= 0) {
        EXPECT_EQ(alarms.first().id(), DaxId(DaxIdAlarmDroppedFrame));
        EXPECT_EQ(int(alarms.first().level()), row.level);
        EXPECT_EQ(alarms.first().msg(), QLatin1String(row.message));
    }
    EXPECT_TRUE(pump([&] { return vtr->state().speed() == row.speedAfter && !vtr->hasPendingModeChange(); }));
    EXPECT_TRUE(vtr->state().mode().isInModePlay());
}

INSTANTIATE_TEST_SUITE_P(Rows, VtrPlayDropTest,
    testing::Values(PlayDropRow {"StopsWhenAsked", 1.0, true, DaxAlarm::Error,
                        "Playback stopped due to dropped frame", 0.0},
        PlayDropRow {
            "GoesOnOtherwise", 1.0, false, DaxAlarm::Warning, "Playback continued after dropped frame", 1.0},
        PlayDropRow {"IgnoredWhileShuttling", 2.0, true, -1, "", 2.0}),
    [](const testing::TestParamInfo<PlayDropRow>& info) { return std::string(info.param.name); });

// A medium that fails mid-take refuses every frame from then on: the take stops at the first refusal with
// the alarm of what the medium reports, a media error where it reports nothing else; a frame the stream
// refuses for itself (EINVAL: its sound does not fit the movie) stops it as the input's, the medium's own
// EINVAL as the medium's. The frames before stay written.
struct WriteFailureRow
{
    const char* name;
    int error; // the write's
    int medium; // what the medium checks report, 0 for nothing
    const char* message;
    const char* logged;
};

class VtrWriteFailureTest : public VtrObjectTest, public testing::WithParamInterface<WriteFailureRow>
{
};

TEST_P(VtrWriteFailureTest, StopsTheTakeWithItsCause)
{
    const WriteFailureRow& row = GetParam();
    startInStandbyOff();
    vtr->record();
    ASSERT_TRUE(settledIn(VtrMode::Record));
    dev->capture(5);
    ASSERT_TRUE(
        pump([&] { return MemoryStore::instance().frames(QStringLiteral("clip1.mov")).size() == 5; }));
    if (row.medium)
        inhibit = DaxId(row.medium);
    MemoryStream::writeError = row.error;
    MemoryStream::failWritesFrom = 5;
    alarms.clear();
    LogCapture log;
    dev->capture(20);
    ASSERT_TRUE(settledIn(VtrMode::StandbyOff));
    EXPECT_TRUE(pump([&] { return closes == 1; }));
    ASSERT_EQ(countAlarms(DaxIdAlarmRecordInhibited, DaxAlarm::Error), 1);
    EXPECT_EQ(alarms.last().msg(), QLatin1String(row.message));
    EXPECT_EQ(MemoryStore::instance().frames(QStringLiteral("clip1.mov")).size(), 5);
    EXPECT_GE(log.countAfterSync(QLatin1String(row.logged)), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, VtrWriteFailureTest,
    testing::Values(WriteFailureRow {"MediaError", EIO, 0, "Media Error",
                        "Recording stopped due to write error: RecordInhibitMediaError (Input/output error)"},
        WriteFailureRow {"MediumFull", ENOSPC, DaxIdRecordInhibitMediaFull, "Media Full",
            "Recording stopped due to write error: RecordInhibitMediaFull (No space left on device)"},
        WriteFailureRow {"MediumGone", EIO, DaxIdRecordInhibitNoMedia, "No Media",
            "Recording stopped due to write error: RecordInhibitNoMedia"},
        WriteFailureRow {"FrameTheStreamRefuses", EINVAL, 0, "Invalid Input",
            "Recording stopped due to write error: RecordInhibitInvalidInput (refused by the stream)"},
        WriteFailureRow {"MediumRefusesTheArgument", DaxError::fromErrno(EINVAL).value(), 0, "Media Error",
            "Recording stopped due to write error: RecordInhibitMediaError (Invalid argument)"}),
    [](const testing::TestParamInfo<WriteFailureRow>& info) { return std::string(info.param.name); });

// The record stream's open refused: a name taken since it was chosen (a file or a link made meanwhile)
// moves the take on to the next free name, a bounded number of times; any other refusal ends Record with
// the alarm of its cause, as a failed write does.
struct OpenFailureRow
{
    const char* name;
    int error;
    int refusals; // opens refused in a row
    int medium; // what the medium checks report, 0 for nothing
    bool records; // the take goes on, under the name of the last open
    const char* message; // of Record Inhibited, "" for none
};

class VtrOpenFailureTest : public VtrObjectTest, public testing::WithParamInterface<OpenFailureRow>
{
};

TEST_P(VtrOpenFailureTest, TakenNamesMoveOnOtherRefusalsAreAlarmed)
{
    const OpenFailureRow& row = GetParam();
    startInStandbyOff();
    if (row.medium)
        inhibit = DaxId(row.medium);
    MemoryStream::openError = row.error;
    MemoryStream::refuseOpens = row.refusals;
    alarms.clear();
    // The medium's checks pass at the press (the medium fails only at the open).
    const DaxId reported = std::exchange(inhibit, DaxId());
    vtr->record();
    ASSERT_TRUE(settledIn(VtrMode::Record));
    inhibit = reported;
    dev->capture(5);
    const QString clip = QStringLiteral("clip%1.mov").arg(row.refusals + 1);
    if (row.records) {
        ASSERT_TRUE(pump([&] { return MemoryStore::instance().frames(clip).size() == 5; }));
        EXPECT_EQ(recordings, row.refusals + 1);
        EXPECT_TRUE(vtr->state().mode().isInModeRecord());
    } else {
        ASSERT_TRUE(settledIn(VtrMode::StandbyOff));
        EXPECT_FALSE(MemoryStore::instance().contains(clip));
    }
    ASSERT_EQ(countAlarms(DaxIdAlarmRecordInhibited, DaxAlarm::Error), *row.message ? 1 : 0);
    if (*row.message) {
        EXPECT_EQ(alarms.last().msg(), QLatin1String(row.message));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, VtrOpenFailureTest,
    testing::Values(OpenFailureRow {"NameTakenOnce", EEXIST, 1, 0, true, ""},
        OpenFailureRow {"NameTakenThrice", EEXIST, 3, 0, true, ""},
        OpenFailureRow {"NamesTakenBeyondTheTries", EEXIST, 100, 0, false, ""},
        OpenFailureRow {"FailingMedium", EIO, 1, 0, false, "Media Error"},
        OpenFailureRow {"FullMedium", ENOSPC, 1, DaxIdRecordInhibitMediaFull, false, "Media Full"},
        OpenFailureRow {"RefusedFormat", EINVAL, 1, 0, false, "Invalid Input"},
        OpenFailureRow {
            "MediumRefusesTheArgument", DaxError::fromErrno(EINVAL).value(), 1, 0, false, "Media Error"}),
    [](const testing::TestParamInfo<OpenFailureRow>& info) { return std::string(info.param.name); });

// Outside a take a cache error (a read that failed) is only logged.
TEST_F(VtrObjectTest, CacheErrorOutsideATakeIsOnlyLogged)
{
    startInStandbyOff();
    alarms.clear();
    LogCapture log;
    QMetaObject::invokeMethod(vtr.get(), "cacheError", Q_ARG(int, 7), Q_ARG(DaxError, DaxError(5)));
    EXPECT_EQ(log.countAfterSync(QStringLiteral("STREAM: Cache Error @ 7: 5")), 1);
    EXPECT_TRUE(alarms.isEmpty());
    EXPECT_TRUE(vtr->state().mode().isInModeStandbyOff());
    EXPECT_FALSE(vtr->hasPendingModeChange());
}

TEST_F(VtrObjectTest, StatisticsLinesTellTheQueues)
{
    startInStandbyOff();
    dev->capture(3);
    LogCapture log;
    vtr->logStats();
    QMetaObject::invokeMethod(vtr.get(), "logDebugStats");
    const QString mode = QLatin1String(VtrMode(VtrMode::StandbyOff).name());
    EXPECT_EQ(log.countAfterSync(QStringLiteral("STM: 0, CACHE: 0, RDEV: %1, WDEV: %2")
                                     .arg(dev->framesReadable())
                                     .arg(dev->framesWritable())),
        1);
    EXPECT_EQ(log.countAfterSync(QStringLiteral("PMode %1 CMode %1 Setup N Flush N").arg(mode)), 1);
}

// "-b": one line per finished stream task in the sysroot's "/mox_bench.txt"; when it cannot be opened
// that is logged once and the reports are dropped.
TEST_F(VtrObjectTest, BenchmarkLinesGoToTheBenchFile)
{
    for (bool writable : {true, false}) {
        SCOPED_TRACE(writable);
        QTemporaryDir root;
        qputenv("ZEL_SYSROOT", root.path().toUtf8());
        if (!writable)
            QDir(root.path()).mkdir(QStringLiteral("mox_bench.txt")); // a directory cannot be opened
        auto bench = std::make_unique<VtrObject>();
        LogCapture log;
        bench->enableStreamBenchmark();
        QMetaObject::invokeMethod(
            bench.get(), "streamBenchmark", Q_ARG(int, 3), Q_ARG(DaxTimeStamp, DaxTimeStamp(0.25)));
        QMetaObject::invokeMethod(
            bench.get(), "streamBenchmark", Q_ARG(int, 5), Q_ARG(DaxTimeStamp, DaxTimeStamp(1, 500)));
        const QString path = root.filePath(QStringLiteral("mox_bench.txt"));
        if (writable) {
            EXPECT_EQ(log.countAfterSync(QStringLiteral("Benchmark file opened: ") + path), 1);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("3 0.250000\n5 1.000500\n"));
        } else {
            EXPECT_EQ(log.countAfterSync(QStringLiteral("Failed to open benchmark file: ") + path), 1);
        }
        bench.reset();
        qunsetenv("ZEL_SYSROOT");
    }
}

// --- Playback -------------------------------------------------------------------------------------

TEST_F(VtrObjectTest, PlayRunsToTheEndThenStills)
{
    makeClip("play.mov", 10);
    startInStandbyOff();
    startPlaying();
    ASSERT_TRUE(pump([&] { return vtr->state().speed() == 0.0 && dev->played.size() > 12; }));
    const QList<int> numbers = playedNumbers();
    ASSERT_GE(numbers.size(), 12);
    EXPECT_EQ(numbers.mid(0, 10), (QList<int> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (int i = 10; i < numbers.size(); ++i)
        EXPECT_EQ(numbers.at(i), 9);
    EXPECT_FALSE(dev->played.at(5).meta().valueFor(DaxIdMuteAudio).toBool());
    EXPECT_TRUE(dev->played.last().meta().valueFor(DaxIdMuteAudio).toBool());
    EXPECT_TRUE(dev->setups.last().isInPlayback());
    EXPECT_EQ(dev->property(DaxIdTransportState).toInt(), int(DaxIdStill));
    EXPECT_EQ(storage, (QList<bool> {true}));
}

TEST_F(VtrObjectTest, PlayLoopsAtTheEnd)
{
    makeClip("play.mov", 6);
    vtr->setLooping(true);
    startInStandbyOff();
    startPlaying();
    ASSERT_TRUE(pump([&] { return dev->played.size() >= 14; }));
    EXPECT_EQ(playedNumbers().mid(0, 14), (QList<int> {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1}));
}

struct SpeedRow
{
    const char* name;
    double speed;
    int step; // between frames shown
    int transportState;
};

class VtrSpeedTest : public VtrObjectTest, public testing::WithParamInterface<SpeedRow>
{
};

TEST_P(VtrSpeedTest, FramesFollowTheSpeed)
{
    const SpeedRow& row = GetParam();
    makeClip("play.mov", 200);
    startInStandbyOff();
    startPlaying();
    ASSERT_TRUE(pump([&] { return frameNumber(dev->played.last()) >= 100; }));
    const int flushes = dev->flushes;
    vtr->play(row.speed);
    EXPECT_EQ(dev->flushes, flushes + 1);
    const int from = int(dev->played.size());
    ASSERT_TRUE(pump([&] { return dev->played.size() >= from + 12; }));
    // The last frames shown all step by the speed.
    const QList<int> numbers = playedNumbers(int(dev->played.size()) - 6);
    for (int i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers.at(i) - numbers.at(i - 1), row.step) << numbers.at(i);
    EXPECT_EQ(dev->property(DaxIdTransportState).toInt(), row.transportState);
    EXPECT_EQ(dev->played.last().meta().valueFor(DaxIdMuteAudio).toBool(), row.speed != 1.0);
}

INSTANTIATE_TEST_SUITE_P(Speeds, VtrSpeedTest,
    testing::Values(SpeedRow {"forward2", 2.0, 2, DaxIdFastFwd}, SpeedRow {"reverse2", -2.0, -2, DaxIdRewind},
        SpeedRow {"reverse1", -1.0, -1, DaxIdPlay}, SpeedRow {"still", 0.0, 0, DaxIdStill}),
    [](const testing::TestParamInfo<SpeedRow>& info) { return std::string(info.param.name); });

TEST_F(VtrObjectTest, StepAndCueShowTheFrameAskedFor)
{
    makeClip("play.mov", 40);
    startInStandbyOff();
    vtr->step(1); // from StandbyOff only enters Play at speed 0
    ASSERT_TRUE(pump([&] { return dev->played.size() >= 3; }));
    EXPECT_EQ(vtr->state().speed(), 0.0);
    auto shows = [&](int n) {
        return pump([&] {
            const int size = int(dev->played.size());
            return size >= 3 && frameNumber(dev->played.at(size - 1)) == n
                && frameNumber(dev->played.at(size - 3)) == n;
        });
    };
    ASSERT_TRUE(shows(0));
    vtr->step(1);
    EXPECT_TRUE(shows(1));
    vtr->step(1);
    EXPECT_TRUE(shows(2));
    vtr->step(-1);
    EXPECT_TRUE(shows(1));
    vtr->cue(25);
    EXPECT_TRUE(shows(25));
    vtr->cueToTimecode(DaxTimecode(1, 0, 0, 7, 25, 0));
    EXPECT_TRUE(shows(7));
    vtr->cueToTimecode(DaxTimecode(0, 59, 59, 20, 25, 0)); // before the clip: refused
    run(200ms);
    EXPECT_EQ(frameNumber(dev->played.last()), 7);
    // Console numbers at the ends of int are kept to the clip's frames.
    vtr->cue(INT_MAX);
    EXPECT_TRUE(shows(39));
    vtr->step(INT_MAX);
    EXPECT_TRUE(shows(39));
    vtr->step(INT_MIN);
    EXPECT_TRUE(shows(0));
    vtr->step(INT_MIN);
    vtr->step(INT_MIN);
    EXPECT_TRUE(shows(0));
    vtr->cue(INT_MIN);
    EXPECT_TRUE(shows(0));
}

TEST_F(VtrObjectTest, PlaybackResumesWhereItStopped)
{
    makeClip("play.mov", 200);
    startInStandbyOff();
    startPlaying();
    ASSERT_TRUE(pump([&] { return frameNumber(dev->played.last()) >= 50; }));
    // The board shows this frame when the stop comes; frames it had queued still play out.
    const int stoppedAt = frameNumber(dev->played.last());
    vtr->standbyOff();
    ASSERT_TRUE(settledIn(VtrMode::StandbyOff));
    EXPECT_EQ(storage, (QList<bool> {true, false}));
    const int from = int(dev->played.size());
    vtr->play();
    ASSERT_TRUE(pump([&] { return dev->played.size() > from + 2; }));
    EXPECT_EQ(frameNumber(dev->played.at(from)), stoppedAt);
}

// The board's generator carries the played pictures' timecode only once the first of them is out: Play
// counts as playing out from the first interrupt read after a picture of its set-up was seen on the
// outputs, not for an earlier interrupt handled late, and a new Play starts over.
TEST_F(VtrObjectTest, PlayingOutStartsWithAnInterruptReadAfterAPlayedPicture)
{
    makeClip("play.mov", 200);
    startInStandbyOff();
    bool early = false; // playing out at an interrupt with no played picture out before it
    bool pictureOut = false;
    // Disconnected with the test's locals: the fixture's tear-down still ticks the device.
    QObject watcher;
    QObject::connect(vtr.get(), &VtrObject::vbi, &watcher, [&] {
        early = early || (vtr->isPlayingOut() && !pictureOut);
        pictureOut = dev->setups.last().isInPlayback() && !dev->currentFrameMetadata().isEmpty();
    });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        dev->setupDelayMs = 100 * round;
        const qsizetype from = dev->played.size();
        vtr->play();
        // The first played picture is out at the last interrupt.
        ASSERT_TRUE(pump([&] { return dev->played.size() > from; }));
        EXPECT_FALSE(vtr->isPlayingOut());
        DaxVbiInfo late;
        late.setTimeStamp(DaxTimeStamp::getCurrent() - DaxTimeStamp(0, 200000));
        emit dev->vbi(late);
        EXPECT_FALSE(vtr->isPlayingOut());
        dev->tick();
        EXPECT_TRUE(vtr->isPlayingOut());
        vtr->standbyOff();
        ASSERT_TRUE(settledIn(VtrMode::StandbyOff));
        EXPECT_FALSE(vtr->isPlayingOut());
    }
    EXPECT_FALSE(early);
}

TEST_F(VtrObjectTest, MissingPlaybackDescriptorReturnsToStandbyOff)
{
    startInStandbyOff();
    playDesc = QVariant();
    vtr->play();
    EXPECT_TRUE(pump([&] { return modes.size() == 3; }));
    EXPECT_TRUE(settledIn(VtrMode::StandbyOff));
    EXPECT_EQ(storage, (QList<bool> {true, false}));
}

// --- Shutdown -------------------------------------------------------------------------------------

TEST_F(VtrObjectTest, ShutdownCompletesOnceAfterTheBlackSetup)
{
    startInStandbyOff();
    dev->setupDelayMs = 100;
    vtr->shutdown();
    EXPECT_FALSE(vtr->isShutdownComplete());
    ASSERT_TRUE(pump([&] { return vtr->isShutdownComplete(); }));
    run(300ms);
    EXPECT_EQ(shutdowns, 1);
    const DaxVideoDeviceSetup setup = dev->setups.last();
    EXPECT_EQ(setup.videoSignalGenMode(), DaxId(DaxIdBlack));
    EXPECT_EQ(setup.videoInputSource(), DaxId(DaxIdSignalGen1));
    EXPECT_EQ(setup.imageDesc().dataType(), DaxId(DaxIdYCbCr10));
}

TEST_F(VtrObjectTest, ShutdownDuringAPendingChangeIsCarriedOut)
{
    ASSERT_NO_FATAL_FAILURE(requestRecordDuringASetUp());
    vtr->shutdown();
    vtr->standbyOff(); // a later stop does not replace the shutdown
    ASSERT_TRUE(pump([&] { return vtr->isShutdownComplete(); }));
    EXPECT_EQ(vtr->state().mode(), VtrMode(VtrMode::Shutdown));
}

TEST_F(VtrObjectTest, ShutdownThatTheBoardNeverAnswersEndsAfterTheTimeout)
{
    startInStandbyOff();
    dev->setupAnswer = TestDevice::NeverAnswer;
    vtr->setShutdownTimeout(300);
    vtr->shutdown();
    EXPECT_TRUE(pump([&] { return vtr->isShutdownComplete(); }, 3s));
    EXPECT_EQ(shutdowns, 1);
}

} // namespace
