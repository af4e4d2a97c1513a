// The video device front end: pending set-up and flush rules, close answers, relays, stale answers.
#include "dax.h"
#include "daxlog.h"
#include "daxplugininterface.h"
#include "daxvideodevice.h"
#include "daxvideodeviceengine.h"
#include "daxvideodevicefactory.h"

#include "eventloop.h"
#include "logwait.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <thread>

namespace {

// An engine the test drives by hand: fixed counts and results, signals emitted by the test.
class ScriptedEngine : public DaxVideoDeviceEngine
{
public:
    // Counting live engines lets the tests see when the device deletes one.
    ScriptedEngine() { ++alive; }
    ~ScriptedEngine() override { --alive; }

    // The three counts differ, so a device that passed on the wrong one would be noticed.
    int framesWritable() const override { return 2; }
    int framesReadable() const override { return 3; }
    int framesDropped() const override { return 4; }
    DaxMetadataHash currentFrameMetadata() const override
    {
        DaxMetadataHash meta;
        meta.insert(DaxIdFrameNumber, 7);
        return meta;
    }
    // Returns the scripted result and emits nothing. After a success the device therefore stays
    // pending until the test emits setupIsDone itself; flush() works the same way with flushed.
    DaxError setup(const DaxVideoDeviceSetup&) override { return setupResult; }
    DaxError flush() override { return flushResult; }
    DaxError readFrame(DaxFrame& frame) override
    {
        // 8 here against 7 in currentFrameMetadata() tells the two sources apart.
        frame.meta().insert(DaxIdFrameNumber, 8);
        return DaxError();
    }
    DaxError writeFrame(const DaxFrame&) override { return DaxError::TryAgain; }
    DaxError setProperty(const DaxId&, const QVariant&) override { return DaxError(); }
    DaxError getProperty(const DaxId&, QVariant& value) const override
    {
        value = QStringLiteral("A001");
        return DaxError();
    }
    QString stateAsString() const override { return QStringLiteral("scripted"); }

    // Returned by setup(). A default DaxError means success, so a test sets this only to have the
    // engine refuse.
    DaxError setupResult;
    DaxError flushResult;
    static inline int alive = 0;
};

// Hands out a new engine for the name "scripted". The device that asked for it deletes it on close
// or reopen.
class ScriptedFactory : public DaxVideoDeviceFactory
{
public:
    bool canAccept(const QString& name) const override { return name == QLatin1String("scripted"); }
    DaxVideoDeviceEngine* create(const QString&) override { return last = new ScriptedEngine; }
    // The engine created last, not owned. It dangles once the device has closed or reopened.
    ScriptedEngine* last = nullptr;
};

// A capture set-up at 25 fps. The width is the only thing that varies, so the tests use it to tell
// which set-up the device kept.
DaxVideoDeviceSetup setupOfSize(int width)
{
    DaxImageDesc image;
    image.setSize(width, 1080);
    image.setFrameRate(25, 1);
    DaxVideoDeviceSetup setup;
    setup.setImageDesc(image);
    setup.setMode(DaxVideoDeviceSetup::Capture);
    return setup;
}

// What the device emitted, in order.
struct Answers
{
    // Records each answer as text, "setup" with the error value and "flushed" with the number of
    // metadata entries, so that one list comparison checks both content and order.
    explicit Answers(DaxVideoDevice& device)
    {
        QObject::connect(&device, &DaxVideoDevice::setupIsDone, &context,
                         [this](const DaxError& e) { list.append(QStringLiteral("setup %1").arg(e.value())); });
        QObject::connect(&device, &DaxVideoDevice::flushed, &context, [this](const DaxMetadataHash& m) {
            list.append(QStringLiteral("flushed %1").arg(m.size()));
        });
    }
    QStringList list;
    // Ends the connections with the record: a device closed later answers into nothing.
    QObject context;
};

class VideoDevice : public testing::Test
{
protected:
    // Runs once, before the first test of the suite. The loader, the factory and the log directory
    // are static because the tests that follow go on using them after this function returns.
    static void SetUpTestSuite()
    {
        testApplication("dax_device_test");
        // Loads the plug-ins from the fakes directory, among them the device that the last test
        // opens as "tavin".
        static DaxPluginInterface loader(1, qEnvironmentVariable("DAX_TEST_PLUGIN_DIR") + "/fakes");
        loader.init();
        static ScriptedFactory scripted;
        factory = &scripted;
        Dax::installVideoDeviceFactory(factory);
        static QTemporaryDir dir;
        logPath = dir.filePath("device.log");
        ASSERT_TRUE(openLogFile(logPath)) << logPath.toStdString();
    }

    // Opens the device on a scripted engine and returns that engine, so the test can emit its
    // signals. The pointer is good until the device is closed, reopened or destroyed.
    ScriptedEngine* openScripted(DaxVideoDevice& device)
    {
        EXPECT_TRUE(device.open("scripted"));
        return factory->last;
    }

    static inline ScriptedFactory* factory = nullptr;
    static inline QString logPath;
};

// Without an engine each call has a fixed answer: error 1 for set-up, flush, read and write, error
// 22 for properties, and zero or empty values for the rest. The failed open() leaves the device in
// that state.
TEST_F(VideoDevice, ClosedDeviceRefusesEverything)
{
    DaxVideoDevice device;
    EXPECT_FALSE(device.open("no such device"));
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.setup(setupOfSize(1920)).value(), 1);
    EXPECT_EQ(device.flush().value(), 1);
    DaxFrame frame;
    EXPECT_EQ(device.readFrame(frame).value(), 1);
    EXPECT_EQ(device.writeFrame(frame).value(), 1);
    QVariant value;
    EXPECT_EQ(device.setProperty(DaxIdCurrentClipName, "A").value(), 22);
    EXPECT_EQ(device.getProperty(DaxIdCurrentClipName, value).value(), 22);
    EXPECT_EQ(device.framesReadable(), 0);
    EXPECT_EQ(device.framesWritable(), 0);
    EXPECT_EQ(device.framesDropped(), 0);
    EXPECT_TRUE(device.currentFrameMetadata().isEmpty());
    EXPECT_TRUE(device.stateAsString().isEmpty());
    EXPECT_FALSE(device.isInSetup());
    EXPECT_FALSE(device.isFlushing());
    EXPECT_TRUE(logContains(logPath, "[daxvideodevice:"));
    EXPECT_TRUE(logContains(logPath, "Device is not open\n"));
}

TEST_F(VideoDevice, OpenDevicePassesCallsToTheEngine)
{
    DaxVideoDevice device;
    openScripted(device);
    ASSERT_TRUE(device.isOpen());
    EXPECT_EQ(device.framesReadable(), 3);
    EXPECT_EQ(device.framesWritable(), 2);
    EXPECT_EQ(device.framesDropped(), 4);
    EXPECT_EQ(device.currentFrameMetadata().valueFor(DaxIdFrameNumber).toInt(), 7);
    EXPECT_EQ(device.stateAsString(), "scripted");
    DaxFrame frame;
    EXPECT_TRUE(device.readFrame(frame).isOk());
    EXPECT_EQ(frame.meta().valueFor(DaxIdFrameNumber).toInt(), 8);
    // 11 is the value of the engine's TryAgain: the device returns the error as it is and does not
    // retry.
    EXPECT_EQ(device.writeFrame(frame).value(), 11);
    QVariant value;
    EXPECT_TRUE(device.getProperty(DaxIdCurrentReelName, value).isOk());
    EXPECT_EQ(value.toString(), "A001");
    // Reopening deletes the engine it had.
    openScripted(device);
    // One engine left, not two: the first was deleted when the second open() replaced it.
    EXPECT_EQ(ScriptedEngine::alive, 1);
    device.close();
    EXPECT_EQ(ScriptedEngine::alive, 0);
    EXPECT_FALSE(device.isOpen());
}

// Opens a device once at info level and once at debug level. The object dumps must end up in the
// log file, and nothing may reach Qt's message handler, where QObject's own dump functions would
// print.
TEST_F(VideoDevice, OpenLogsTheObjectsAtDebugLevelAndPrintsNothing)
{
    // Static because the message handler is a plain function pointer: the lambda cannot capture a
    // local list. It is cleared in case the test runs more than once in a process.
    static QStringList printed;
    printed.clear();
    const QtMessageHandler before
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { printed << text; });
    const int level = daxLogGetLevel();
    for (const int at : {int(DaxLogInfo), int(DaxLogDebug)}) {
        daxLogSetLevel(at);
        DaxVideoDevice device;
        openScripted(device);
    }
    // The level and the handler are global, so both are put back before the checks and later tests
    // see them unchanged.
    daxLogSetLevel(level);
    qInstallMessageHandler(before);
    EXPECT_TRUE(printed.isEmpty()) << printed.join(QLatin1Char('\n')).toStdString();
    // The engine here has no meta-object of its own: both dumps name framework classes.
    EXPECT_TRUE(logContains(logPath, "OBJECT DaxVideoDeviceEngine::"));
    EXPECT_TRUE(logContains(logPath, "OBJECT DaxVideoDevice::"));
    EXPECT_TRUE(logContains(logPath, "SIGNALS OUT"));
}

// From an accepted setup() until the engine's setupIsDone, the device reports no frames although
// the engine still says 3 and 2, and it refuses another set-up with 16. The refused one does not
// replace the current set-up.
TEST_F(VideoDevice, PendingSetupRefusesASecondAndHidesFrames)
{
    DaxVideoDevice device;
    ScriptedEngine* engine = openScripted(device);
    Answers answers(device);
    ASSERT_TRUE(device.setup(setupOfSize(1920)).isOk());
    EXPECT_TRUE(device.isInSetup());
    EXPECT_EQ(device.framesReadable(), 0);
    EXPECT_EQ(device.framesWritable(), 0);
    EXPECT_EQ(device.setup(setupOfSize(1280)).value(), 16);
    EXPECT_EQ(device.currentSetup().imageDesc().width(), 1920);
    EXPECT_TRUE(logContains(logPath, "Device has pending setup\n"));

    // Emitted in the device's own thread, so the slot has run by the time emit returns and the
    // next line can check the result.
    emit engine->setupIsDone(DaxError());
    EXPECT_FALSE(device.isInSetup());
    EXPECT_EQ(answers.list, QStringList {"setup 0"});
    EXPECT_EQ(device.framesReadable(), 3);

    // Refused by the engine: not pending, but kept as the current set-up.
    engine->setupResult = DaxError::Invalid;
    EXPECT_EQ(device.setup(setupOfSize(720)).value(), 22);
    EXPECT_FALSE(device.isInSetup());
    EXPECT_EQ(device.currentSetup().imageDesc().width(), 720);
}

// Set-up and flush are pending independently. Each refuses only a second request of its own kind,
// but frames stay hidden until both have been answered.
TEST_F(VideoDevice, PendingFlushIsApartFromSetup)
{
    DaxVideoDevice device;
    ScriptedEngine* engine = openScripted(device);
    Answers answers(device);
    ASSERT_TRUE(device.flush().isOk());
    EXPECT_TRUE(device.isFlushing());
    EXPECT_EQ(device.framesReadable(), 0);
    EXPECT_EQ(device.flush().value(), 16);
    EXPECT_TRUE(logContains(logPath, "Device has pending flush\n"));
    EXPECT_TRUE(device.setup(setupOfSize(1920)).isOk()); // the set-up does not look at the flush

    DaxMetadataHash meta;
    meta.insert(DaxIdFrameNumber, 42);
    emit engine->flushed(meta);
    EXPECT_FALSE(device.isFlushing());
    EXPECT_EQ(device.framesWritable(), 0); // the set-up is still pending
    emit engine->setupIsDone(DaxError());
    EXPECT_EQ(device.framesWritable(), 2);
    EXPECT_EQ(answers.list, (QStringList {"flushed 1", "setup 0"}));

    // A flush that the engine refuses never becomes pending. The caller gets the engine's error,
    // 95 for NotSupported, and no flushed signal is owed.
    engine->flushResult = DaxError::NotSupported;
    EXPECT_EQ(device.flush().value(), 95);
    EXPECT_FALSE(device.isFlushing());
}

// Whoever waits for an answer gets one even if the device closes first: flushed with empty
// metadata, then setupIsDone with error 16. The pending marks are gone afterwards, so a second
// close() adds nothing.
TEST_F(VideoDevice, CloseAnswersFlushThenSetup)
{
    DaxVideoDevice device;
    openScripted(device);
    Answers answers(device);
    ASSERT_TRUE(device.setup(setupOfSize(1920)).isOk());
    ASSERT_TRUE(device.flush().isOk());
    device.close();
    EXPECT_EQ(answers.list, (QStringList {"flushed 0", "setup 16"}));
    EXPECT_EQ(ScriptedEngine::alive, 0);
    EXPECT_FALSE(device.isInSetup());
    EXPECT_FALSE(device.isFlushing());
    // The last set-up can still be read after the close.
    EXPECT_EQ(device.currentSetup().imageDesc().width(), 1920);
    device.close();
    EXPECT_EQ(answers.list.size(), 2);

    // The destructor closes the same way.
    auto* other = new DaxVideoDevice;
    openScripted(*other);
    Answers otherAnswers(*other);
    ASSERT_TRUE(other->setup(setupOfSize(1920)).isOk());
    // The answer is emitted from DaxVideoDevice's destructor. Connections are only cut later, in
    // QObject's destructor, so the receiver still gets it.
    delete other;
    EXPECT_EQ(otherAnswers.list, QStringList {"setup 16"});
}

// A receiver may call open() from within the close answer. That passes through close() once more,
// so the pending flush has to be cleared before the signal goes out, or the answer would repeat.
// The outer close() must then leave the new engine in place.
TEST_F(VideoDevice, ReopeningFromTheCloseAnswerAnswersOnce)
{
    DaxVideoDevice device;
    openScripted(device);
    int answers = 0;
    QObject::connect(&device, &DaxVideoDevice::flushed, [&](const DaxMetadataHash&) {
        ++answers;
        device.open("scripted"); // passes through close() again
    });
    ASSERT_TRUE(device.flush().isOk());
    device.close();
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(device.isOpen());
}

// Answers of a deleted engine can still be waiting in the event queue when a new engine has
// requests pending. They must not be taken for the new engine's answers, nor relayed.
TEST_F(VideoDevice, AnswersOfAClosedEngineDoNotClearANewPendingSetup)
{
    DaxVideoDevice device;
    ScriptedEngine* old = openScripted(device);
    Answers answers(device);
    ASSERT_TRUE(device.setup(setupOfSize(1920)).isOk());
    ASSERT_TRUE(device.flush().isOk());
    // The old engine answers from its own thread: queued, not yet delivered.
    std::thread([old] {
        // Emitted outside the receiver's thread, these signals are queued until the event loop
        // runs. The join() makes sure that all three are in the queue, and the thread is done with
        // the old engine, before close() deletes it.
        emit old->setupIsDone(DaxError());
        emit old->flushed(DaxMetadataHash());
        emit old->hardwareStarted();
    }).join();
    device.close();
    ScriptedEngine* fresh = openScripted(device);
    ASSERT_TRUE(device.setup(setupOfSize(1280)).isOk());
    ASSERT_TRUE(device.flush().isOk());
    int started = 0;
    QObject::connect(&device, &DaxVideoDevice::hardwareStarted, [&] { ++started; });
    // Gives the queued signals the chance to arrive. The new requests must still be pending
    // afterwards, with no entry in the list beyond the two from close().
    runFor(20);
    EXPECT_TRUE(device.isInSetup());
    EXPECT_TRUE(device.isFlushing());
    EXPECT_EQ(started, 0);
    EXPECT_EQ(answers.list, (QStringList {"flushed 0", "setup 16"}));

    // The counterpart: an answer from the present engine takes the same queued way and is
    // accepted.
    std::thread([fresh] { emit fresh->setupIsDone(DaxError()); }).join();
    ASSERT_TRUE(runUntil([&] { return !device.isInSetup(); }));
    EXPECT_EQ(answers.list.last(), "setup 0");
}

// The device stores the state of each reference input as it is reported and relays the signal. An
// input number of -1 is neither relayed nor stored.
TEST_F(VideoDevice, InputStatesAndRelays)
{
    DaxVideoDevice device;
    ScriptedEngine* engine = openScripted(device);
    QList<int> refInputs;
    QList<int> inputs;
    QObject::connect(&device, &DaxVideoDevice::refInputChanged,
                     [&](int n, const DaxVideoRefState&) { refInputs.append(n); });
    QObject::connect(
        &device, &DaxVideoDevice::inputChanged, [&](int n, const DaxVideoState&) { inputs.append(n); });
    DaxVideoRefState ref;
    ref.setPresent(true);
    emit engine->refInputChanged(2, ref);
    emit engine->refInputChanged(-1, ref);
    emit engine->inputChanged(-1, DaxVideoState());
    emit engine->inputChanged(0, DaxVideoState());
    EXPECT_EQ(refInputs, QList<int> {2});
    EXPECT_EQ(inputs, QList<int> {0});
    EXPECT_TRUE(device.refInputState(2) == ref);
    // Input 1 was never reported, and -1 and 3 lie outside what was; each reads as a default
    // state.
    EXPECT_TRUE(device.refInputState(1) == DaxVideoRefState());
    EXPECT_TRUE(device.refInputState(-1) == DaxVideoRefState());
    EXPECT_TRUE(device.refInputState(3) == DaxVideoRefState());

    // Every relayed engine signal arrives once, with its values.
    QStringList relayed;
    QObject::connect(&device, &DaxVideoDevice::vbi, [&](const DaxVbiInfo&) { relayed << "vbi"; });
    QObject::connect(&device, &DaxVideoDevice::playedKeyFrame, [&](const DaxMetadataHash& m) {
        relayed << QStringLiteral("key %1").arg(m.valueFor(DaxIdFrameNumber).toInt());
    });
    QObject::connect(&device, &DaxVideoDevice::readFromHardwareFailed,
                     [&](const DaxError& e) { relayed << QStringLiteral("read %1").arg(e.value()); });
    QObject::connect(&device, &DaxVideoDevice::writeToHardwareFailed, [&](const DaxError& e, const DaxFrame& f) {
        relayed << QStringLiteral("write %1 %2").arg(e.value()).arg(f.meta().valueFor(DaxIdFrameNumber).toInt());
    });
    QObject::connect(&device, &DaxVideoDevice::frameDropped, [&] { relayed << "dropped"; });
    QObject::connect(&device, &DaxVideoDevice::firmwareLoading,
                     [&](const QString& id, bool done) { relayed << QStringLiteral("fw %1 %2").arg(id).arg(done); });
    QObject::connect(&device, &DaxVideoDevice::raiseVFRAlarm, [&](bool on) { relayed << QStringLiteral("vfr %1").arg(on); });
    QObject::connect(&device, &DaxVideoDevice::inputAncDataChanged, [&](const DaxMetadataHash&) { relayed << "anc"; });
    QObject::connect(&device, &DaxVideoDevice::alarmTriggered, [&](const DaxAlarm&) { relayed << "alarm"; });
    QObject::connect(&device, &DaxVideoDevice::hardwareStarted, [&] { relayed << "started"; });
    DaxMetadataHash meta;
    // 5 for the key frame and 6 for the failed write show that each signal carries its own data.
    meta.insert(DaxIdFrameNumber, 5);
    DaxFrame frame;
    frame.meta().insert(DaxIdFrameNumber, 6);
    emit engine->vbi(DaxVbiInfo());
    emit engine->playedKeyFrame(meta);
    emit engine->readFromHardwareFailed(DaxError::TryAgain);
    emit engine->writeToHardwareFailed(DaxError::Invalid, frame);
    emit engine->frameDropped();
    emit engine->firmwareLoading("design", true);
    emit engine->raiseVFRAlarm(true);
    emit engine->inputAncDataChanged(meta);
    emit engine->alarmTriggered(DaxAlarm());
    emit engine->hardwareStarted();
    // The list fixes order and number as well: each signal is relayed at once and exactly one
    // time. The booleans appear as 1.
    EXPECT_EQ(relayed, (QStringList {"vbi", "key 5", "read 11", "write 22 6", "dropped", "fw design 1", "vfr 1",
                                     "anc", "alarm", "started"}));
}

// The test device plug-in answers from its own timers and threads: the rules hold in a running loop.
TEST_F(VideoDevice, TestDevicePendingRulesInTheEventLoop)
{
    constexpr int answerModeProperty = DaxIdUserId + 1;
    constexpr int answerDelayProperty = DaxIdUserId + 2;
    DaxVideoDevice device;
    ASSERT_TRUE(device.open("tavin"));
    Answers answers(device);
    int vbis = 0;
    QObject::connect(&device, &DaxVideoDevice::vbi, [&](const DaxVbiInfo&) { ++vbis; });
    // A delayed answer leaves the set-up pending while the next checks run.
    ASSERT_TRUE(device.setProperty(answerDelayProperty, 30).isOk());
    ASSERT_TRUE(device.setup(setupOfSize(1920)).isOk());
    EXPECT_EQ(device.setup(setupOfSize(1280)).value(), 16);
    EXPECT_EQ(device.framesReadable(), 0);
    ASSERT_TRUE(runUntil([&] { return !device.isInSetup(); }));
    EXPECT_EQ(answers.list, QStringList {"setup 0"});
    // The vbi signals reach this thread through the event loop, so the loop must run for the count
    // to grow.
    ASSERT_TRUE(runUntil([&] { return vbis >= 2; })); // queued from the device's own thread
    EXPECT_GE(device.framesReadable(), 2); // one captured frame per tick
    EXPECT_EQ(device.framesWritable(), 0); // a capture set-up

    ASSERT_TRUE(device.flush().isOk());
    EXPECT_EQ(device.framesReadable(), 0);
    ASSERT_TRUE(runUntil([&] { return !device.isFlushing(); }));
    EXPECT_GE(device.framesReadable(), 2);
    // This flush was answered by the device itself, with one metadata entry; the answer given by a
    // close has none.
    EXPECT_EQ(answers.list, (QStringList {"setup 0", "flushed 1"}));

    // A device that never answers stays pending until the close answers for it.
    ASSERT_TRUE(device.setProperty(answerModeProperty, 1).isOk());
    ASSERT_TRUE(device.setup(setupOfSize(1920)).isOk());
    ASSERT_TRUE(device.flush().isOk());
    // Longer than the delay of 30 set above, so an answer that was merely late would have shown
    // up.
    runFor(100);
    EXPECT_TRUE(device.isInSetup());
    EXPECT_TRUE(device.isFlushing());
    device.close();
    // The last two entries come from close(), flush first, as with the scripted engine.
    EXPECT_EQ(answers.list, (QStringList {"setup 0", "flushed 1", "flushed 0", "setup 16"}));
    runFor(50); // nothing from the closed engine follows
    EXPECT_EQ(answers.list.size(), 4);
}

} // namespace
