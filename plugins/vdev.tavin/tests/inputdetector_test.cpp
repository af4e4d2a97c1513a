// The input detector: its board handle, the debounce of input and reference, pauses, and polling on its own
// thread against the simulated board.
#include "inputconfig.h"
#include "inputdetector.h"

#include "daxlog.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using grv4sim::SdiInputSignal;

// A signal that is both present and valid, as the detector needs for a lock.
SdiInputSignal signalOf(GRV4VideoFormat format)
{
    SdiInputSignal signal;
    signal.present = true;
    signal.valid = true;
    signal.format = format;
    return signal;
}

// Event loops of threads need the application object.
void ensureApplication()
{
    // Static, because the application keeps a reference to argc and uses argv as long as it lives.
    // Later calls find the application already built, so any test may call this.
    static int argc = 1;
    static char name[] = "tavin_inputdetector_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Two formats with different frame rates, so that a switch between them is a change the detector
// must report.
const SdiInputSignal k1080p2997 = signalOf(GRV4_VideoFormat_1920x1080p_2997);
const SdiInputSignal k1080p25 = signalOf(GRV4_VideoFormat_1920x1080p_2500);

// What the detector reported, with the poll it came on.
struct Reports
{
    struct Input
    {
        // Value of the poll counter when the report came, which lets a test check on which reading
        // a lock or unlock fell.
        int poll;
        int number;
        DaxVideoState state;
    };
    struct Ref
    {
        int poll;
        int number;
        DaxVideoRefState state;
    };

    // Guards the two lists, because the slots run on the detector's thread while the test reads
    // them from its own.
    std::mutex mutex;
    std::vector<Input> inputs;
    std::vector<Ref> refs;
    // Advanced only by the fixture's poll(), before each check, so the first poll is number 1. It
    // stays 0 where the detector polls on its own timer.
    int poll = 0;

    // Direct connections run the slots inside the detector's check, so a report is stored before
    // checkInput() returns. The slots hold a pointer to this object, which must therefore outlive
    // the detector.
    void connect(InputDetector& detector)
    {
        QObject::connect(
            &detector, &InputDetector::inputChanged, &detector,
            [this](int number, DaxVideoState state) {
                std::lock_guard<std::mutex> lock(mutex);
                inputs.push_back({poll, number, state});
            },
            Qt::DirectConnection);
        QObject::connect(
            &detector, &InputDetector::refInputChanged, &detector,
            [this](int number, DaxVideoRefState state) {
                std::lock_guard<std::mutex> lock(mutex);
                refs.push_back({poll, number, state});
            },
            Qt::DirectConnection);
    }

    size_t inputCount()
    {
        // Locked, so that a waiting test can ask for the count while the detector is reporting.
        std::lock_guard<std::mutex> lock(mutex);
        return inputs.size();
    }
};

// The simulated board is one global object, so it is reset before and after each test. The tests
// call checkInput() directly rather than wait for a timer, which makes the debounce countable in
// exact readings.
class InputDetectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        grv4sim::board().reset();
        setup.setVideoInputSource(DaxIdSDI1);
    }
    void TearDown() override { grv4sim::board().reset(); }

    // Runs `count` polls, numbered on from the last.
    void poll(InputDetector& detector, int count)
    {
        for (int i = 0; i < count; ++i) {
            // Raised first, so that a report made during the check carries this poll's number.
            ++reports.poll;
            detector.checkInput();
        }
    }

    static int inputReads()
    {
        int reads = 0;
        for (const grv4sim::JournalEntry& entry : grv4sim::board().journal())
            reads += entry.call == "GetInputStatus";
        return reads;
    }

    DaxVideoDeviceSetup setup;
    Reports reports;
};

TEST_F(InputDetectorTest, InitOpensOneHandleOfItsOwnAndReleasesItAgain)
{
    {
        InputDetector detector;
        // The handle is there as soon as the detector is built, and init(0) must not open a second
        // one.
        EXPECT_EQ(grv4sim::board().openHandles(), 1);
        EXPECT_TRUE(detector.init(0));
        EXPECT_EQ(grv4sim::board().openHandles(), 1);
        detector.cleanup();
        EXPECT_EQ(grv4sim::board().openHandles(), 0);
        // After a cleanup the detector can be initialised again; this time its destructor has to
        // release the handle.
        EXPECT_TRUE(detector.init());
    }
    EXPECT_EQ(grv4sim::board().openHandles(), 0);
}

struct InitFailure
{
    const char* name;
    // Run after the detector is built, so the fault hits init() and not the constructor.
    std::function<void()> fault;
};

class InputDetectorInit : public InputDetectorTest, public ::testing::WithParamInterface<InitFailure>
{
};

TEST_P(InputDetectorInit, FailureReleasesEverythingAndNeverPolls)
{
    InputDetector detector;
    // The detector was built on a sound board and may hold a handle already; the failed init()
    // must give that back too.
    GetParam().fault();
    EXPECT_FALSE(detector.init(0));
    EXPECT_EQ(grv4sim::board().openHandles(), 0);

    // Started on its thread as the engine does, a detector without a board does not poll.
    grv4sim::board().clearFailures();
    // A good signal is put on the input so that only the failed init() can be the reason for not
    // reading it.
    grv4sim::board().setSdiInput(0, k1080p2997);
    grv4sim::board().clearJournal();
    ensureApplication();
    QThread thread;
    detector.moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, &detector, &InputDetector::start);
    thread.start();
    // Long enough for three polls at one every 100 ms, if the timer had been started.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    thread.quit();
    thread.wait();
    EXPECT_EQ(inputReads(), 0);
}

// Init needs the whole set of widgets: it fails when the third SDI input (index 2) is gone,
// although these tests use only the first. A widget of the wrong class counts as a failure as
// well.
INSTANTIATE_TEST_SUITE_P(
    Faults, InputDetectorInit,
    ::testing::Values(InitFailure {"NoBoard", [] { grv4sim::board().setDeviceCount(0); }},
                      InitFailure {"OpenFails", [] { grv4sim::board().injectFailure("device.Open", -7); }},
                      InitFailure {"SdiInput3Missing", [] { grv4sim::board().removeWidget(GRV4_WidgetType_SDIInput, 2); }},
                      InitFailure {"SdiInputOfAnotherClass",
                                   [] { grv4sim::board().replaceWidgetClass(GRV4_WidgetType_SDIInput, 0); }},
                      InitFailure {"NoSyncGenerator",
                                   [] { grv4sim::board().removeWidget(GRV4_WidgetType_SyncGenerator, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputDetectorTest, NoSignalIsNeverReported)
{
    InputDetector detector;
    reports.connect(detector);
    detector.setup(setup);
    detector.setupIsDone();
    // Far more polls than a lock takes; having no signal from the start is not a change.
    poll(detector, 20);
    EXPECT_TRUE(reports.inputs.empty());
    EXPECT_TRUE(reports.refs.empty());
}

TEST_F(InputDetectorTest, StableSignalLocksOnTheFourthReadingWithItsInputConfig)
{
    grv4sim::board().setSdiInput(0, k1080p2997);
    InputDetector detector;
    reports.connect(detector);
    detector.setup(setup);
    detector.setupIsDone();

    // Three readings must not be enough; the single poll after them brings the lock.
    poll(detector, 3);
    EXPECT_TRUE(reports.inputs.empty());
    poll(detector, 1);
    ASSERT_EQ(reports.inputs.size(), 1u);
    const Reports::Input& locked = reports.inputs[0];
    EXPECT_EQ(locked.poll, 4);
    EXPECT_EQ(locked.number, 0);
    EXPECT_TRUE(locked.state.isValid());
    EXPECT_EQ(locked.state.inputSource().value(), DaxIdSDI1);
    // The state carries the raw input status as private data, so a receiver gets the format
    // without reading the board again.
    const auto* config = dynamic_cast<const InputConfig*>(locked.state.privateData());
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->activeInputs(), 1);
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    config->inputStatus().videoConfig.GetVideoFormat(format);
    EXPECT_EQ(format, k1080p2997.format);
    EXPECT_TRUE(config->inputStatus().valid);

    // A locked signal that stays the same is not reported again.
    poll(detector, 20);
    EXPECT_EQ(reports.inputs.size(), 1u);
}

TEST_F(InputDetectorTest, GlitchesDoNotUnlockAndThreeOddReadingsDo)
{
    grv4sim::board().setSdiInput(0, k1080p2997);
    InputDetector detector;
    reports.connect(detector);
    detector.setup(setup);
    detector.setupIsDone();
    poll(detector, 4);
    ASSERT_EQ(reports.inputs.size(), 1u);

    // Two odd readings, then the signal again: the count starts over.
    grv4sim::board().unplug(0);
    // In all, four odd readings fall before the final check, but never three in a row: 2 odd, 1
    // good, 2 odd, 5 good.
    poll(detector, 2);
    grv4sim::board().setSdiInput(0, k1080p2997);
    poll(detector, 1);
    grv4sim::board().unplug(0);
    poll(detector, 2);
    grv4sim::board().setSdiInput(0, k1080p2997);
    poll(detector, 5);
    EXPECT_EQ(reports.inputs.size(), 1u);

    // Three differing readings, not alike among themselves, unlock.
    grv4sim::board().unplug(0);
    // The three readings are no signal, 25 fps and no signal. Each differs from the locked state,
    // and that alone counts for the unlock.
    poll(detector, 1);
    grv4sim::board().setSdiInput(0, k1080p25);
    poll(detector, 1);
    grv4sim::board().unplug(0);
    poll(detector, 1);
    ASSERT_EQ(reports.inputs.size(), 2u);
    EXPECT_EQ(reports.inputs[1].poll, reports.poll);
    // An unlock is reported as a default state, without an input config.
    EXPECT_TRUE(reports.inputs[1].state == DaxVideoState());
    EXPECT_EQ(reports.inputs[1].state.privateData(), nullptr);

    // The state that was locked, back on the first reading after the unlock, locks after three readings.
    grv4sim::board().setSdiInput(0, k1080p2997);
    // One reading fewer than the first lock needed, which took four.
    const int back = reports.poll;
    poll(detector, 3);
    ASSERT_EQ(reports.inputs.size(), 3u);
    EXPECT_EQ(reports.inputs[2].poll, back + 3);
    EXPECT_TRUE(reports.inputs[2].state == reports.inputs[0].state);
}

TEST_F(InputDetectorTest, ChangedSignalIsAnUnlockThenAFreshLock)
{
    grv4sim::board().setSdiInput(0, k1080p2997);
    InputDetector detector;
    reports.connect(detector);
    detector.setup(setup);
    detector.setupIsDone();
    poll(detector, 4);

    grv4sim::board().setSdiInput(0, k1080p25);
    // The lock came on poll 4, so the unlock is due on poll 7 and the new lock on poll 11.
    const int changed = reports.poll;
    poll(detector, 10);
    ASSERT_EQ(reports.inputs.size(), 3u);
    EXPECT_EQ(reports.inputs[1].poll, changed + 3);
    EXPECT_FALSE(reports.inputs[1].state.isValid());
    // Three readings unlock, then the new signal needs four of its own; those that caused the
    // unlock do not count towards the lock.
    EXPECT_EQ(reports.inputs[2].poll, changed + 7);
    EXPECT_EQ(reports.inputs[2].state.inputImageDesc().frameRate().numerator(), 25000);
}

TEST_F(InputDetectorTest, NewVFRRateWhileForcedIsReportedAsUnlockAndLock)
{
    grv4sim::board().setSdiInput(0, k1080p2997);
    InputDetector detector;
    reports.connect(detector);
    setup.setForceVFRRecord(true);
    // Set before the first poll, so the first locked state already carries the rate.
    detector.setVFRFPS(24);
    detector.setup(setup);
    detector.setupIsDone();
    poll(detector, 4);
    ASSERT_EQ(reports.inputs.size(), 1u);
    EXPECT_EQ(reports.inputs[0].state.vfrfps(), 24);

    detector.setVFRFPS(48);
    // The signal itself does not change. The new rate alone makes the readings differ from the
    // locked state, and the seven polls are three to unlock and four to lock.
    poll(detector, 7);
    ASSERT_EQ(reports.inputs.size(), 3u);
    EXPECT_FALSE(reports.inputs[1].state.isValid());
    EXPECT_EQ(reports.inputs[2].state.vfrfps(), 48);
}

TEST_F(InputDetectorTest, SetupAndFirmwareSwapPauseReadingWithTheCountKept)
{
    grv4sim::board().setSdiInput(0, k1080p2997);
    InputDetector detector;
    reports.connect(detector);
    setup.setInputRefSource(DaxIdFreeRun);
    // From here until setupIsDone() the detector must leave the input alone.
    detector.setup(setup);

    // Set-up pending: nothing is read.
    grv4sim::board().clearJournal();
    // These polls must not count as readings either, or the lock would come too early further
    // down.
    poll(detector, 5);
    EXPECT_EQ(inputReads(), 0);
    detector.setupIsDone();
    poll(detector, 2);

    // The flag tells the two notices apart: false before the swap, true once it is over.
    detector.firmwareLoading("ProResEncoder", false);
    grv4sim::board().clearJournal();
    poll(detector, 5);
    // Stricter than counting input readings: during a swap the board must get no call at all, for
    // the reference either.
    EXPECT_TRUE(grv4sim::board().journal().empty());
    EXPECT_TRUE(reports.inputs.empty());
    detector.firmwareLoading("ProResEncoder", true);

    // Two readings before the pause, two after: the fourth locks.
    poll(detector, 1);
    EXPECT_TRUE(reports.inputs.empty());
    // This is the third counted poll. The free-run reference locks on it, one reading before the
    // input, so the reference's count was kept over the pause as well.
    EXPECT_EQ(reports.refs.size(), 1u);
    poll(detector, 1);
    EXPECT_EQ(reports.inputs.size(), 1u);
}

TEST_F(InputDetectorTest, FreeRunReferenceLocksOnTheThirdPollAndStays)
{
    InputDetector detector;
    reports.connect(detector);
    setup.setInputRefSource(DaxIdFreeRun);
    detector.setup(setup);
    detector.setupIsDone();
    poll(detector, 2);
    EXPECT_TRUE(reports.refs.empty());
    // Runs past the lock by 29 polls to show that it is reported once.
    poll(detector, 30);
    ASSERT_EQ(reports.refs.size(), 1u);
    // One poll sooner than an input signal, which needs four.
    EXPECT_EQ(reports.refs[0].poll, 3);
    EXPECT_EQ(reports.refs[0].number, 0);
    EXPECT_TRUE(reports.refs[0].state.locked());
    EXPECT_EQ(reports.refs[0].state.source().value(), DaxIdFreeRun);
}

TEST_F(InputDetectorTest, ReferenceThatGoesAwayUnlocksAfterThreeReadings)
{
    grv4sim::board().setReference({true, GRV4_VideoFormat_1920x1080i_2997});
    InputDetector detector;
    reports.connect(detector);
    setup.setInputRefSource(DaxIdRefIn1);
    detector.setup(setup);
    detector.setupIsDone();
    // An external reference also locks on its third reading.
    poll(detector, 3);
    ASSERT_EQ(reports.refs.size(), 1u);
    EXPECT_TRUE(reports.refs[0].state.present());

    grv4sim::board().setReference({});
    // Two readings without the reference are still taken as a glitch.
    poll(detector, 2);
    EXPECT_EQ(reports.refs.size(), 1u);
    poll(detector, 1);
    ASSERT_EQ(reports.refs.size(), 2u);
    // The unlock is reported as a default reference state, neither present nor locked.
    EXPECT_TRUE(reports.refs[1].state == DaxVideoRefState());

    // A reference of the other rate family is present but never locks.
    grv4sim::board().setReference({true, GRV4_VideoFormat_1920x1080i_2500});
    // More than three times the readings a matching reference needs.
    poll(detector, 10);
    EXPECT_EQ(reports.refs.size(), 2u);
}

// Waits up to about 5 s (500 tries of 10 ms) for the text, since the log may be written some time
// after the event. The file is opened anew on each try, so later additions are seen.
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

// The engine's wiring: the detector on a thread of its own, started by the thread, set up by queued calls,
// the firmware notice by a blocking queued call. The board runs its own clock meanwhile.
TEST_F(InputDetectorTest, PlugAndUnplugWhileRunningAreReportedOnceEach)
{
    // Removes the log with its directory when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logPath = dir.filePath("detector.log");
    daxLogOpenFile(logPath);

    ensureApplication();
    // The fixture's reset in TearDown takes this back for the next test.
    grv4sim::board().setClockMode(grv4sim::ClockMode::RealTime);
    // On the heap, because it may be deleted only after its thread has ended; the end of the test
    // does both in that order.
    auto* detector = new InputDetector;
    ASSERT_TRUE(detector->init(0));
    reports.connect(*detector);
    QThread thread;
    // Moved before the thread starts, so that start() runs on the detector's own thread. A Qt
    // timer has to be started on the thread its object lives in.
    detector->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, detector, &InputDetector::start);
    thread.start();
    QMetaObject::invokeMethod(detector, "setup", Qt::QueuedConnection, Q_ARG(DaxVideoDeviceSetup, setup));
    QMetaObject::invokeMethod(detector, "setupIsDone", Qt::QueuedConnection);
    // A second start does not start a second timer (checked by the poll count below).
    QMetaObject::invokeMethod(detector, "start", Qt::QueuedConnection);

    // Waits up to about 30 s and returns the count reached, not just success, so that a surplus
    // report fails the comparison too.
    const auto waitFor = [&](size_t count) {
        for (int i = 0; i < 3000 && reports.inputCount() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return reports.inputCount();
    };

    grv4sim::board().clearJournal();
    const auto started = std::chrono::steady_clock::now();
    // More than two polls without a signal, which must bring no report.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    grv4sim::board().setSdiInput(0, k1080p2997);
    // Each change waits for its report before the next one is made; a shorter change would be
    // taken as a glitch and never reported.
    ASSERT_EQ(waitFor(1), 1u);
    grv4sim::board().unplug(0);
    ASSERT_EQ(waitFor(2), 2u);
    grv4sim::board().setSdiInput(0, k1080p2997);
    ASSERT_EQ(waitFor(3), 3u);
    // Gives a surplus report or a second timer's readings time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double elapsedPolls =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 0.1;
    // After 2 s, for example, 20 readings are due and 22 allowed, while two timers would make
    // about 40. The two extra cover readings at either end of the measured time.
    EXPECT_LE(inputReads(), elapsedPolls + 2);  // one timer: about one reading per 100 ms

    {
        // Held only for this block. If it were still held at the blocking calls below, a detector
        // waiting to store a report could never answer them.
        std::lock_guard<std::mutex> lock(reports.mutex);
        ASSERT_EQ(reports.inputs.size(), 3u);
        EXPECT_TRUE(reports.inputs[0].state.isValid());
        EXPECT_NE(reports.inputs[0].state.privateData(), nullptr);
        EXPECT_TRUE(reports.inputs[1].state == DaxVideoState());
        // The signal that returned gives the same state as on the first lock.
        EXPECT_TRUE(reports.inputs[2].state == reports.inputs[0].state);
    }

    // While the firmware is swapped the board is not read.
    QMetaObject::invokeMethod(detector, "firmwareLoading", Qt::BlockingQueuedConnection,
                              Q_ARG(QString, "ProResEncoder"), Q_ARG(bool, false));
    // The blocking call has returned, so the detector has already handled the notice and no
    // earlier reading can fall into the cleared journal.
    grv4sim::board().clearJournal();
    grv4sim::board().unplug(0);
    // Time for about four polls, one more than an unlock needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    EXPECT_EQ(inputReads(), 0);
    EXPECT_EQ(reports.inputCount(), 3u);
    QMetaObject::invokeMethod(detector, "firmwareLoading", Qt::BlockingQueuedConnection,
                              Q_ARG(QString, "ProResEncoder"), Q_ARG(bool, true));
    // The unplugging was not lost in the pause: it is found once reading resumes.
    EXPECT_EQ(waitFor(4), 4u);

    // Stopped on the detector's own thread, as its timer must be. Only after that does the thread
    // end, and only then is the detector deleted, so no poll can run on a deleted object.
    QMetaObject::invokeMethod(detector, "stop", Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    delete detector;

    // Looked for last, when each of these events has happened at least once.
    EXPECT_TRUE(fileContains(logPath, "Input Locked: "));
    EXPECT_TRUE(fileContains(logPath, "Input Unlocked"));
    EXPECT_TRUE(fileContains(logPath, "Input detector setup changed"));
}

} // namespace
