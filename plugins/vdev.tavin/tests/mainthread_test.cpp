// The device main thread on the simulated board: start-up and its failures, firmware swaps, capture,
// playback, flush and the per-frame state, on its own and through the engine.
#include "boardfixture.h"

#include "audiothread.h"
#include "engine.h"
#include "firmware.h"
#include "mainthread.h"
#include "mainthreadstats.h"
#include "rawcapture.h"

#include "daximage.h"

#include "msgschema/grv4tandemrecord.pb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace tavintest;

namespace {

// Polls `done` until it holds or `ms` have passed. Events are processed on each pass because
// signals queued to this thread would otherwise never arrive while the test waits. `done` may have
// side effects: the record test reads frames inside it and returns false on purpose, to keep
// reading for a fixed time.
bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// What the thread emitted, from whichever thread emitted it.
struct Seen
{
    // Guards each list below, since signals arrive on the device thread while the test reads.
    // Mutable, so that the const getter can lock it. The connections hold a reference to the whole
    // struct, so it must outlive the thread.
    mutable QMutex mutex;
    QList<int> setupResults;
    QStringList firmware;
    QList<DaxMetadataHash> played;
    QList<DaxMetadataHash> flushes;
    QStringList states;
    QStringList clips;
    int hardwareStarts = 0;
    QList<int> readFailures;

    // Returns a copy taken under the lock, so the caller can look through it while the thread goes
    // on adding. Two calls may therefore see two different states.
    template <typename T> T get(const T Seen::*member) const
    {
        QMutexLocker lock(&mutex);
        return this->*member;
    }
    // Runs `change` with the lock held. It must not call get() or add() itself, as the mutex is
    // not recursive and the thread would wait for itself.
    template <typename F> void add(F change)
    {
        QMutexLocker lock(&mutex);
        change();
    }
};

// The real main thread with its signals recorded and some of its protected steps callable. The
// helpers run those steps on the thread itself, where they cannot overlap its normal work.
class TestThread : public MainThread
{
public:
    explicit TestThread(Seen& seen)
    {
        // No context object: each records on the emitting thread, under the lock.
        connect(this, &MainThread::setupIsDone,
            [&seen](const DaxError& e) { seen.add([&] { seen.setupResults << e.value(); }); });
        // One entry per announcement, with 0 for the start of a load and 1 for its end, as in
        // "ProResEncoder 0" and then "ProResEncoder 1".
        connect(this, &MainThread::firmwareLoading, [&seen](const QString& name, bool done) {
            seen.add([&] { seen.firmware << QString("%1 %2").arg(name).arg(done); });
        });
        connect(this, &MainThread::playedKeyFrame,
            [&seen](const DaxMetadataHash& m) { seen.add([&] { seen.played << m; }); });
        connect(this, &MainThread::flushed,
            [&seen](const DaxMetadataHash& m) { seen.add([&] { seen.flushes << m; }); });
        connect(this, &MainThread::stateChanged,
            [&seen](const QString& s) { seen.add([&] { seen.states << s; }); });
        connect(this, &MainThread::hardwareStarted, [&seen] { seen.add([&] { ++seen.hardwareStarts; }); });
        connect(this, &MainThread::readFromHardwareFailed,
            [&seen](const DaxError& e) { seen.add([&] { seen.readFailures << e.value(); }); });
        connect(this, &MainThread::startClip, [&seen] { seen.add([&] { seen.clips << "start"; }); });
        connect(this, &MainThread::endClip, [&seen] { seen.add([&] { seen.clips << "end"; }); });
        // Both names go through one arg() call, which fills the two places in a single pass, so a
        // % sign in a clip name is not taken for a placeholder. With both names empty the entry is
        // "name /".
        connect(this, &MainThread::nameClip, [&seen](const QString& clip, const QString& reel) {
            seen.add([&] { seen.clips << QString("name %1/%2").arg(clip, reel); });
        });
    }

    // Runs `work` on the thread, between its passes.
    void onThread(const std::function<void()>& work)
    {
        // Blocks until the work has run, which is why callers may capture locals by reference. The
        // thread's event loop must be running, and a call from the thread itself would deadlock.
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
    }
    DaxError write(const DaxFrame& frame)
    {
        // Calls the device step directly, so the test gets its error code; writeFrame() only hands
        // the frame to the thread's queue.
        DaxError result;
        onThread([&] { result = deviceWrite(frame); });
        return result;
    }
    bool frameReady()
    {
        bool ready = false;
        onThread([&] { ready = trackHasFrameReady(); });
        return ready;
    }
    void raw(bool camera, bool unit)
    {
        onThread([&] { updateRawState(camera, unit); });
    }
    void transport(int state)
    {
        // The new state travels to the thread as a queued call, so the work queued after it
        // already finds it in place. Running both updates here settles burn-in and encoder before
        // the call returns, without waiting for a frame.
        setTransportState(DaxId(state));
        onThread([this] {
            updateSuperOutTransportState();
            updateEncoderState();
        });
    }

    using MainThread::audioThread;
    using MainThread::device;
    using MainThread::inFlight;
    using MainThread::metadataGenerator;
    using MainThread::rawCapture;
    using MainThread::setDeviceMutexWait;
};

// The least a start-up needs to treat its input as usable: valid, present and on SDI1. It carries
// no picture description, as the set-up gives the format.
DaxVideoState validInput()
{
    DaxVideoState state;
    state.setValid(true);
    state.setPresent(true);
    state.setInputSource(DaxId(DaxIdSDI1));
    return state;
}

// An empty audio description makes the thread run without an audio thread, so tests of the picture
// path do not have to wait for sound. The set-up is taken by value and the caller's stays as it
// was.
DaxVideoDeviceSetup withoutAudio(DaxVideoDeviceSetup setup)
{
    setup.setAudioDesc(DaxAudioDesc());
    return setup;
}

// Only the mode differs from the default spec, which captures.
SetupSpec playbackSpec()
{
    SetupSpec spec;
    spec.mode = DaxVideoDeviceSetup::Playback;
    return spec;
}

// A frame the decoder track takes: its size header and the ProRes frame tag, then filler.
DaxFrame pictureFrame(int number, bool key = true, int bytes = 4096)
{
    // The buffer's size is set before the fill, which covers that many bytes. The fill has to come
    // before the header, or it would overwrite the size and the tag.
    DaxBuffer buffer(bytes);
    buffer.setSize(bytes);
    // Filler made from the low byte of the frame number, so neighbouring frames differ: number 3
    // gives bytes of 3, and 260 would give 4.
    buffer.memsetSize(number & 0xFF);
    auto* data = static_cast<uchar*>(buffer.buffer());
    // The header opens with the frame's total length as a 32-bit big-endian number, followed by
    // the four tag letters at offset 4. It has to agree with the buffer's size, here 4096 by
    // default.
    qToBigEndian<quint32>(quint32(bytes), data);
    std::memcpy(data + 4, "icpf", 4);
    DaxImage image;
    image.planes().append(buffer);
    DaxFrame frame;
    frame.vids().append(image);
    // Comes back in the played and flush metadata, where the tests recognise the frame by it.
    frame.meta().insert(DaxId(DaxIdFrameNumber), number);
    frame.setKeyFrameFlag(key);
    return frame;
}

grv4sim::SdiInputSignal input1080i()
{
    grv4sim::SdiInputSignal s;
    s.present = s.valid = true;
    s.format = GRV4_VideoFormat_1920x1080i_2997;
    return s;
}

// Runs one device thread at a time against a board with a locked 1080i input and a running
// timecode. Tests call start(), drive the board with tick() and read what the thread did from
// `seen`, its queue, the board's journal or the log.
class MainThreadTest : public BoardTest
{
protected:
    static void SetUpTestSuite()
    {
        // Static because QCoreApplication keeps a reference to argc and uses argv as long as it
        // lives. The application is created once and left in place for the suites that follow,
        // which find it through instance().
        static int argc = 1;
        static char name[] = "mainthread_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        BoardTest::SetUp();
        // Keeps the start-up from swapping firmware, which most tests here do not care about. The
        // firmware tests remove the variable again after this set-up has run.
        qputenv("TAVIN_LOAD_FIRMWARE", "0");
        grv4sim::board().setSdiInput(0, input1080i());
        grv4sim::TimecodeSignal rp188;
        rp188.present = true;
        // The timecode starts at ten hours exactly, and later tests count from there; the first
        // recorded frame in the engine test is 10:00:00:10.
        rp188.start = grv4sim::Timecode {10, 0, 0, 0};
        grv4sim::board().setRp188(rp188);
    }

    void TearDown() override
    {
        // The thread ends before the base fixture takes the board down, since it uses the board
        // until its last pass.
        stop();
        qunsetenv("TAVIN_LOAD_FIRMWARE");
        BoardTest::TearDown();
    }

    // Starts a thread with `setup` and waits for its answer.
    int start(const DaxVideoDeviceSetup& setup, const DaxVideoState& state = validInput(),
        const std::function<void(TestThread*)>& prepare = {})
    {
        // The initial input state and `prepare` both come before the start, as the start-up
        // already depends on them. The return value is the first set-up answer held in `seen`: 0
        // for success, an error code such as 22, or -1 when none came in time.
        thread = new TestThread(seen);
        thread->setInitialInputState(state);
        if (prepare)
            prepare(thread);
        thread->start(setup);
        // The board's set-up (firmware, routes) takes long under the sanitizers on a loaded machine.
        if (!waitFor([this] { return !seen.get(&Seen::setupResults).isEmpty(); }, 120000))
            return -1;
        return seen.get(&Seen::setupResults).first();
    }

    void stop()
    {
        // May be called more than once: a test can stop its thread early, and TearDown then finds
        // nothing left to do.
        if (!thread)
            return;
        thread->quit();
        // Waited for before the delete, because destroying a QThread that still runs aborts the
        // program.
        EXPECT_TRUE(thread->wait(10000));
        delete thread;
        thread = nullptr;
    }

    // Reads what the queue holds once `count` frames are in it.
    QList<DaxFrame> readFrames(int count)
    {
        // On a timeout this records a failure and the function goes on with what is there. It then
        // empties the queue, so the list can be longer than `count`; the callers compare its size
        // themselves.
        EXPECT_TRUE(waitFor([&] { return thread->framesInQueue() >= count; })) << thread->framesInQueue();
        QList<DaxFrame> frames;
        DaxFrame frame;
        while (thread->readFrame(frame) == DaxError(0))
            frames << frame;
        return frames;
    }

    // Whether a line matching `pattern` is in the log (the writer runs on its own thread).
    bool loggedLike(const QString& pattern)
    {
        const QRegularExpression re(pattern);
        return waitFor(
            [&] {
                QFile file(logPath);
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
                    // Only the message behind the line's prefix is matched, so a pattern that
                    // starts with ^ is anchored to the message and not to the time stamp. The 3
                    // skips the separator itself.
                    const int at = line.indexOf(QStringLiteral("]: "));
                    if (at >= 0 && re.match(line.mid(at + 3)).hasMatch())
                        return true;
                }
                return false;
            },
            5000);
    }

    // Declared in the fixture, so it outlives the thread that writes to it; stop() in TearDown
    // ends that thread first.
    Seen seen;
    TestThread* thread = nullptr;
};

} // namespace

// ---- start-up and clean-up

TEST_F(MainThreadTest, OpenedBoardGetsItsHelpersAndAnAudioThreadOnlyWithSound)
{
    ASSERT_EQ(start(makeSetup({})), 0);
    EXPECT_TRUE(thread->device()->isOpen());
    EXPECT_NE(thread->metadataGenerator(), nullptr);
    ASSERT_NE(thread->audioThread(), nullptr);
    EXPECT_TRUE(thread->audioThread()->isRunning());
    EXPECT_TRUE(logged("Setup is done"));
    stop();
    // Counted after the thread has ended, because the device is open for as long as it runs. A
    // handle left over would mean the clean-up missed one.
    EXPECT_EQ(grv4sim::board().openHandles(), 0);
    EXPECT_TRUE(logged("Ended Tavin MainThread"));

    ASSERT_EQ(start(withoutAudio(makeSetup({}))), 0);
    EXPECT_EQ(thread->audioThread(), nullptr);
}

// One way for a start-up to fail before the board is open. `arrange` runs just before the start,
// and logLine is the message that tells this cause from the other.
struct FailedStartup
{
    const char* name;
    // True when the test keeps the device mutex itself, in the role of another device thread that
    // has not ended yet.
    bool holdMutex;
    std::function<void()> arrange;
    const char* logLine;
};

// gtest picks this overload to print a row; otherwise it would dump the bytes of the function
// object and the pointers.
void PrintTo(const FailedStartup& row, std::ostream* os)
{
    *os << row.name;
}

// Adds the failure rows to the device thread fixture.
class FailedStartupTest : public MainThreadTest, public testing::WithParamInterface<FailedStartup>
{
};

// Helpers never start against a board that did not open; the set-up is still answered, and a flush too.
TEST_P(FailedStartupTest, AnswersTwentyTwoWithoutHelpersAndStillAnswersAFlush)
{
    const bool held = GetParam().holdMutex;
    if (held)
        MainThread::deviceMutex().lock();
    GetParam().arrange();
    // The wait for the mutex is cut to 200 ms, so the held case gives up quickly. Both causes are
    // answered with the same code, 22.
    ASSERT_EQ(start(makeSetup({}), validInput(), [](TestThread* t) { t->setDeviceMutexWait(200); }), 22);
    EXPECT_EQ(thread->metadataGenerator(), nullptr);
    EXPECT_EQ(thread->audioThread(), nullptr);
    EXPECT_TRUE(logged(GetParam().logLine));

    // Shows that the thread's event loop still runs after the failure, so a caller waiting for a
    // flush is not left hanging. Nothing was ever played, hence the empty metadata.
    thread->flush();
    EXPECT_TRUE(waitFor([this] { return seen.get(&Seen::flushes).size() == 1; }));
    EXPECT_TRUE(seen.get(&Seen::flushes).first().isEmpty());
    stop();
    EXPECT_EQ(grv4sim::board().openHandles(), 0);
    // A start-up that never got the mutex leaves it to its holder; one that got it gives it back.
    EXPECT_EQ(MainThread::deviceMutex().tryLock(), !held);
    // One unlock fits both rows. When the mutex was held, tryLock fails and this releases the lock
    // from the start of the test; otherwise tryLock has just taken it and this gives it back.
    MainThread::deviceMutex().unlock();
}

INSTANTIATE_TEST_SUITE_P(MainThread, FailedStartupTest,
    testing::Values(FailedStartup {"DeviceMutexHeld", true, [] {}, "Failed to get device mutex"},
        FailedStartup {"NoBoard", false, [] { grv4sim::board().setDeviceCount(0); }, "Device init failed"}),
    [](const testing::TestParamInfo<FailedStartup>& info) { return std::string(info.param.name); });

// The device mutex lasts for the whole life of a thread and not just its start-up. The second
// thread has to sit in its start-up without answering, then succeed once the first has ended.
TEST_F(MainThreadTest, NextThreadWaitsForTheMutexUntilTheFirstEnds)
{
    ASSERT_EQ(start(withoutAudio(makeSetup({}))), 0);
    TestThread* first = thread;
    // Cleared so that TearDown does not stop and delete a thread this test handles itself.
    thread = nullptr;
    Seen secondSeen;
    auto* second = new TestThread(secondSeen);
    second->setInitialInputState(validInput());
    second->start(withoutAudio(makeSetup({})));
    // Gives the second thread time to answer wrongly. It uses the default mutex wait, which has to
    // be longer than this pause plus the end of the first thread.
    QThread::msleep(300);
    EXPECT_TRUE(secondSeen.get(&Seen::setupResults).isEmpty());
    first->quit();
    ASSERT_TRUE(first->wait(10000));
    delete first;
    // Compares the whole list, so the second thread must have answered exactly once and with
    // success.
    EXPECT_TRUE(waitFor([&] { return secondSeen.get(&Seen::setupResults) == QList<int> {0}; }));
    second->quit();
    ASSERT_TRUE(second->wait(10000));
    delete second;
}

// ---- firmware swaps

struct Swap
{
    const char* name;
    // The design on the board before the start. The capture set-up used here requires
    // ProResEncoder, so any other value forces a swap.
    const char* current;
    // Prepares the driver tool and the board before the start-up.
    std::function<void(const QString& sysroot)> arrange;
    int result;
    // Number of "Firmware took" lines, one for each load that was tried. It may be higher than the
    // announcements suggest: two or three tries are still announced as one load with a start and
    // an end.
    int timingLines;
    QStringList notices;
    const char* expectedLine;
};

// Prints a row by its name instead of its raw bytes.
void PrintTo(const Swap& row, std::ostream* os)
{
    *os << row.name;
}

// Device thread fixture with firmware loading switched on and a simulated driver side that starts
// from the row's design.
class FirmwareSwapTest : public MainThreadTest, public testing::WithParamInterface<Swap>
{
protected:
    void SetUp() override
    {
        MainThreadTest::SetUp();
        // The base set-up has just turned loading off, so this has to come after it.
        qunsetenv("TAVIN_LOAD_FIRMWARE");
        std::string error;
        ASSERT_TRUE(
            grv4sim::Board::installKernelSide({"ProResDecoder", "ProResEncoder"}, GetParam().current, &error))
            << error;
        // Called once the tool and the two designs are in place.
        Firmware::init();
    }
    void TearDown() override
    {
        // The thread is stopped in here, before the firmware state it may still use is cleaned up.
        MainThreadTest::TearDown();
        Firmware::cleanup();
    }
};

// The first kswap fails; later ones go to the simulated tool.
void failFirstSwap(const QString& sysroot)
{
    // Moves the real tool aside and puts a script in its place. The first run leaves a .ran marker
    // and exits with 3; later runs find the marker and pass their arguments on to the real tool,
    // so the second load succeeds.
    const QString tool = sysroot + "/usr/local/bin/driver_manager";
    ASSERT_TRUE(QFile::rename(tool, tool + ".real"));
    QFile wrapper(tool);
    ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
    wrapper.write(
        QString("#!/bin/bash\nif [ ! -f '%1.ran' ]; then touch '%1.ran'; exit 3; fi\nexec '%1.real' \"$@\"\n")
            .arg(tool)
            .toUtf8());
    wrapper.close();
    // Set after the file is closed, as a newly created file is not executable and the swap would
    // then fail on each try.
    wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A diagnostic tool that records the design it was run with.
void installDiag(const QString& sysroot)
{
    // Puts a script where the thread looks for a diagnostic tool. It writes its first argument to
    // diag.ran under the same root, where the test reads back which design it was called with.
    QFile diag(sysroot + "/usr/local/bin/firmware_diag");
    ASSERT_TRUE(diag.open(QIODevice::WriteOnly));
    diag.write(QString("#!/bin/bash\necho \"$1\" > '%1/diag.ran'\n").arg(sysroot).toUtf8());
    diag.close();
    diag.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_P(FirmwareSwapTest, SwapsAnnouncesAndAnswers)
{
    const Swap& swap = GetParam();
    // Must run before the start, because the swap is part of the start-up. The fixture's temporary
    // directory serves as the system root, so the scripts end up there.
    swap.arrange(dir.path());
    ASSERT_EQ(start(withoutAudio(makeSetup({}))), swap.result);
    // The whole list is compared: nothing is announced when the design is already loaded, and a
    // load that never brings up the board must still be closed with its "1" entry.
    EXPECT_EQ(seen.get(&Seen::firmware), swap.notices);
    const QStringList lines = logTexts("Setup is done");
    EXPECT_EQ(
        lines.filter(QRegularExpression("^Firmware took [0-9.]+ seconds to load$")).size(), swap.timingLines);
    EXPECT_TRUE(lines.contains(swap.expectedLine)) << lines.join('\n').toStdString();
    // The helpers exist exactly when the set-up succeeded, also after several loads.
    EXPECT_EQ(thread->metadataGenerator() != nullptr, swap.result == 0);
}

// Three outcomes of the same request: no load needed, success on the second load, and failure with
// 22 after three loads because the device count is zero.
INSTANTIATE_TEST_SUITE_P(MainThread, FirmwareSwapTest,
    testing::Values(Swap {"DesignAlreadyLoaded", "ProResEncoder", [](const QString&) {}, 0, 0, {},
                        "Current Firmware: ProResEncoder, Requires: ProResEncoder"},
        Swap {"BoardAfterTheSecondLoad", "ProResDecoder", failFirstSwap, 0, 2,
            {"ProResEncoder 0", "ProResEncoder 1"}, "!! TOOK 2 FIRMWARE LOADS TO GET DEVICE TO SHOW UP !!!"},
        Swap {"BoardNeverShowsUp", "ProResDecoder",
            [](const QString&) { grv4sim::board().setDeviceCount(0); }, 22, 3,
            {"ProResEncoder 0", "ProResEncoder 1"}, "Failed to load firmware 'ProResEncoder'"}),
    [](const testing::TestParamInfo<Swap>& info) { return std::string(info.param.name); });

TEST_F(MainThreadTest, FirmwareDiagIsRunWithTheDesignName)
{
    // This test uses the plain fixture, so it has to undo the switched-off loading itself and also
    // pair init() with cleanup() below.
    qunsetenv("TAVIN_LOAD_FIRMWARE");
    ASSERT_TRUE(grv4sim::Board::installKernelSide({"ProResDecoder", "ProResEncoder"}, "ProResDecoder"));
    Firmware::init();
    installDiag(dir.path());
    ASSERT_EQ(start(withoutAudio(makeSetup({}))), 0);
    QFile ran(dir.filePath("diag.ran"));
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    // Trimmed, because echo ends the line with a newline.
    EXPECT_EQ(ran.readAll().trimmed(), "ProResEncoder");
    EXPECT_TRUE(logged("Running firmware diag"));
    EXPECT_TRUE(
        logged("Loaded Firmware 'ProResEncoder': 2026-01-03 10:42:02 SIMFAB-150 " + QString(31, '0') + "2"));
    EXPECT_EQ(seen.get(&Seen::firmware), (QStringList {"ProResEncoder 0", "ProResEncoder 1"}));
    // The thread has to end before the cleanup on the next line; the later stop() in TearDown then
    // does nothing.
    stop();
    Firmware::cleanup();
}

TEST_F(MainThreadTest, NoSwapWhenLoadingIsSwitchedOff)
{
    // The board holds the decoder design while the set-up needs the encoder, which would normally
    // cause a swap. The variable from SetUp still says 0, so the start has to succeed without one,
    // and the link to the current design must not move.
    ASSERT_TRUE(grv4sim::Board::installKernelSide({"ProResDecoder", "ProResEncoder"}, "ProResDecoder"));
    ASSERT_EQ(start(withoutAudio(makeSetup({}))), 0);
    EXPECT_TRUE(seen.get(&Seen::firmware).isEmpty());
    EXPECT_EQ(QFileInfo(dir.filePath("sys/grv4/bitfiles/current")).symLinkTarget(),
        dir.filePath("sys/grv4/bitfiles/ProResDecoder"));
}

// ---- capture

TEST_F(MainThreadTest, LossOfInputRecordsTheTestSignalWithTimecodeAndRestores)
{
    ASSERT_EQ(start(withoutAudio(makeSetup({}))), 0);
    // Taken before the input is lost, so the last check compares with the real earlier route and
    // not with a fixed number.
    const GRV4VideoSource recorded = grv4sim::board().crosspoint("proresEncoder", "A");
    DaxVideoState lost;
    // Calls the slot by name as the input detector's signal would, but blocks until it has run, so
    // the route can be read on the next line. The default state is an invalid input.
    QMetaObject::invokeMethod(
        thread, "inputChanged", Qt::BlockingQueuedConnection, Q_ARG(int, 0), Q_ARG(DaxVideoState, lost));
    EXPECT_EQ(grv4sim::board().crosspoint("proresEncoder", "A"), GRV4VideoSource(86));
    EXPECT_TRUE(logged("Input video is invalid"));

    // The thread is not recording, so the three frames come without a picture. They still have to
    // carry a timecode, which shows that the loss of input does not stop the frame flow.
    grv4sim::board().tick(3);
    const QList<DaxFrame> frames = readFrames(3);
    ASSERT_EQ(frames.size(), 3);
    for (const DaxFrame& frame : frames) {
        EXPECT_TRUE(frame.vids().isEmpty());
        EXPECT_TRUE(frame.meta().contains(DaxId(DaxIdTimecode)));
    }

    QMetaObject::invokeMethod(thread, "inputChanged", Qt::BlockingQueuedConnection, Q_ARG(int, 0),
        Q_ARG(DaxVideoState, validInput()));
    // Back on the remembered source once the input is valid again.
    EXPECT_EQ(grv4sim::board().crosspoint("proresEncoder", "A"), recorded);
    EXPECT_TRUE(logged("Input video is valid"));
}

TEST_F(MainThreadTest, TestSignalInputIsNeverRerouted)
{
    DaxVideoDeviceSetup setup = withoutAudio(makeSetup({}));
    // With the signal generator as source, the state of the SDI inputs has no bearing on the
    // picture, so a lost input must change nothing.
    setup.setVideoInputSource(DaxId(DaxIdSignalGen1));
    ASSERT_EQ(start(setup), 0);
    // Other threads keep talking to the board; only the routing must stay as it was.
    const auto routed = grv4sim::board().crosspoints();
    QMetaObject::invokeMethod(thread, "inputChanged", Qt::BlockingQueuedConnection, Q_ARG(int, 0),
        Q_ARG(DaxVideoState, DaxVideoState()));
    // Compares the complete routing and not just the encoder's input, so a change at any other
    // crosspoint fails as well.
    EXPECT_EQ(grv4sim::board().crosspoints(), routed);
    EXPECT_FALSE(logged("Input video is invalid"));
}

// 4K above 30p is beyond the encoder: the route keeps its outputs and monitor, but no frame without a
// picture is handed over (recording it is refused by the input detector's inhibit).
TEST_F(MainThreadTest, UnscaledQuad60pFeedsTheOutputsAndHandsOverNoFrames)
{
    // Four matching links make up one 3840x2160 picture at 60000 over the spec's default
    // denominator, which is what the set-up below describes.
    for (int i = 0; i < 4; ++i)
        grv4sim::board().setSdiInput(i, signal(GRV4_VideoFormat_1920x1080p_5994, GRV4TransportMap(6)));
    SetupSpec spec;
    spec.input = spec.output = DaxIdQuadLink1_YCbCr;
    spec.width = 3840;
    spec.height = 2160;
    spec.num = 60000;
    spec.scan = DaxImageDesc::Progressive;
    ASSERT_EQ(start(makeSetup(spec)), 0);
    // No encoder track is made for this format. The checks that follow show that the rest of the
    // route is still built.
    EXPECT_EQ(thread->device()->proresEncodertrk, nullptr);
    EXPECT_TRUE(logged("ProRes capture of 4K above 30p not supported"));
    // The four outputs take four consecutive sources, 29 to 32, one for each link.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(grv4sim::board().crosspoint("dlout[" + std::to_string(i) + "]", "Source"),
            GRV4VideoSource(29 + i));
    EXPECT_NE(grv4sim::board().crosspoint("sdiout[4]", "LinkA"), GRV4_VideoSource_None);

    grv4sim::board().tick(3);
    // Every other track has its frame and the sound is there: the frame would be ready but for the picture.
    ASSERT_TRUE(waitFor([this] { return thread->audioThread()->framesInQueue() > 0; }));
    // Asked on the thread itself. With sound waiting, a frame that counted as ready here would be
    // handed on without a picture.
    EXPECT_FALSE(thread->frameReady());
    EXPECT_EQ(thread->framesInQueue(), 0);
}

// A raw camera recorded in ProRes: every raw frame goes to the peer once, in order, with the board
// addresses of its picture, sound and ancillary data from the three producers, framed by the clip
// messages of the recording.
TEST_F(MainThreadTest, RawFramesOfARecordingReachThePeerComplete)
{
    namespace tr = zel::grv4tandemrecord;
    grv4sim::board().setProResRingSize(1);
    // An RGB link of 2048x1080 in raw mode stands for a picture of 4096x2160, which is why the
    // spec below gives twice the size of the signal.
    grv4sim::board().setSdiInput(
        0, signal(GRV4_VideoFormat_2048x1080p_2500, GRV4_TransportMap_SingleLink, true));
    SetupSpec spec;
    spec.input = DaxIdSDI1_Raw;
    spec.output = DaxIdQuadLink1_YCbCr;
    spec.width = 4096;
    spec.height = 2160;
    spec.num = 25;
    spec.den = 1;
    spec.scan = DaxImageDesc::Progressive;
    ASSERT_EQ(start(makeSetup(spec)), 0);
    ASSERT_NE(thread->rawCapture(), nullptr);
    const TavinDevice* dev = thread->device();
    ASSERT_TRUE(dev->useRawConvert);

    // Parses the complete list of messages again on each call, so it is always up to date but
    // costs more as the list grows. A message that does not parse fails the test.
    auto sent = [] {
        std::vector<tr::BaseMessage> messages;
        for (const std::string& bytes : grv4sim::board().p2pSent()) {
            tr::BaseMessage base;
            EXPECT_TRUE(base.ParseFromString(bytes));
            messages.push_back(base);
        }
        return messages;
    };
    // Counts the messages that carry one given extension, which tells frames, clip starts and clip
    // ends apart.
    auto sentWith = [&](const auto& extension) {
        int n = 0;
        for (const tr::BaseMessage& base : sent())
            n += base.HasExtension(extension) ? 1 : 0;
        return n;
    };

    // Only the clip name is known at first. Frames 1 and 2 therefore go out unnamed, and no clip
    // start is sent until the reel name is set further down.
    thread->setCurrentClipName("A001C001");
    thread->transport(DaxIdRecord);
    grv4sim::board().tick(2);
    // Waiting here pins the order: both unnamed frames are with the peer before the reel name
    // arrives, so the name is expected from frame 3 on.
    ASSERT_TRUE(waitFor([&] { return sentWith(tr::new_frame) == 2; }));
    thread->setCurrentReelName("R1"); // the unit's clip is open: its names go out
    ASSERT_TRUE(waitFor([&] { return sentWith(tr::start_clip) == 1; }));
    grv4sim::board().tick(3);
    ASSERT_TRUE(waitFor([&] { return sentWith(tr::new_frame) == 5; }));
    thread->transport(DaxIdStop);
    // One more frame after the stop lets the thread close the clip. That makes six frames in all:
    // two unnamed, three named and this one.
    grv4sim::board().tick();
    ASSERT_TRUE(waitFor([&] { return sentWith(tr::end_clip) == 1 && sentWith(tr::new_frame) == 6; }));

    // The start is inside the range and the end is not, so an address just past the last buffer is
    // refused.
    const auto within = [](quint32 address, unsigned start, unsigned long long bytes) {
        return address >= start && address < start + bytes;
    };
    // Counts along with the frames, starting at 1. Comparing it with each frame number catches a
    // lost, repeated or swapped frame in one go.
    quint32 key = 1;
    for (const tr::BaseMessage& base : sent()) {
        if (!base.HasExtension(tr::new_frame))
            continue;
        const tr::NewFrameMessage& frame = base.GetExtension(tr::new_frame);
        SCOPED_TRACE(frame.frame_number());
        EXPECT_EQ(frame.frame_number(), key);
        if (key <= 5) { // the frame after the stop may still go out named
            EXPECT_EQ(frame.has_clip_name(), key >= 3);
        }
        // The ull suffix makes the product 64 bits wide; 24 buffers of this size could overflow a
        // 32-bit multiplication.
        EXPECT_TRUE(within(frame.video_dma_addr(), dev->frameBufferStart[0], 24ull * dev->frameBufferSize));
        EXPECT_EQ(frame.video_dma_length(), dev->rawBufferSize);
        EXPECT_TRUE(within(frame.audio_head_dma_addr(), dev->audioBufferStart, dev->audioBufferSize));
        // The sound may come in two pieces, and only their sum is fixed: 1920 samples of 64 bytes,
        // or 122880 bytes, for each frame.
        EXPECT_EQ(frame.audio_head_dma_length() + frame.audio_tail_dma_length(), 1920u * 64); // 25 fps
        EXPECT_TRUE(within(frame.anc_f1_dma_addr(), dev->ancExtBufferStart, 24ull * dev->ancExtBufferSize));
        ++key;
    }
    // The clip end and the sixth frame may go out in either order, so the end is looked for in the
    // last two messages.
    const tr::BaseMessage last
        = sent().back().HasExtension(tr::end_clip) ? sent().back() : sent()[sent().size() - 2];
    ASSERT_TRUE(last.HasExtension(tr::end_clip));
    EXPECT_EQ(last.GetExtension(tr::end_clip).clip_name(), "A001C001");
    EXPECT_EQ(last.GetExtension(tr::end_clip).reel_no(), "R1");
}

TEST_F(MainThreadTest, CapturedFramesCarryTheirSound)
{
    ASSERT_EQ(start(makeSetup({})), 0);
    ASSERT_NE(thread->audioThread(), nullptr);
    // No record state is set, so these frames are read with the encoder idle; their sound has to
    // be there regardless.
    grv4sim::board().tick(3);
    const QList<DaxFrame> frames = readFrames(3);
    ASSERT_EQ(frames.size(), 3);
    for (const DaxFrame& frame : frames)
        EXPECT_FALSE(frame.auds().isEmpty());
}

TEST_F(MainThreadTest, FailedEncoderTransferReportsSixteen)
{
    ASSERT_EQ(start(withoutAudio(makeSetup({}))), 0);
    thread->transport(DaxIdRecord);
    // Past the warm-up.
    grv4sim::board().tick(9);
    // Waits until nine encoder transfers are in the journal, so that the failure injected next
    // hits the tenth frame and not one still on its way. The journal lines are counted by track
    // name and call.
    ASSERT_TRUE(waitFor([] {
        const auto lines = grv4sim::board().journalLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("ProResEncoderTrack") != std::string::npos
                && l.find(".Transfer(") != std::string::npos;
        }) >= 9;
    }));
    // The last argument limits the failure to one transfer, which is why exactly one error is
    // expected.
    grv4sim::board().injectFailure("ProResEncoderTrack.Transfer", -4, 1);
    grv4sim::board().tick();
    EXPECT_TRUE(waitFor([this] { return seen.get(&Seen::readFailures) == QList<int> {16}; }));
    // The line begins with the timecode of the frame. Its frame count and the buffer values depend
    // on the run, so they are matched as numbers only.
    EXPECT_TRUE(
        loggedLike("^10:00:00:[0-9]+: Transfer failed with -4\\. Buffer [0-9]+, Transfer Size 0, Buffer Size "
                   "[0-9]+$"));
}

// ---- playback

TEST_F(MainThreadTest, PlaybackWriteRefusesBadFramesAndKeepsSoundWithItsPicture)
{
    ASSERT_EQ(start(makeSetup(playbackSpec())), 0);
    AudioThread* audio = thread->audioThread();
    ASSERT_NE(audio, nullptr);

    // Three frames that are refused with 22, each for its own reason: no video, an image without
    // planes, and a plane without data. They carry no frame number, so the log calls each of them
    // frame 0.
    DaxFrame noVideo;
    EXPECT_EQ(thread->write(noVideo), DaxError(22));
    DaxFrame noPlanes;
    noPlanes.vids().append(DaxImage());
    EXPECT_EQ(thread->write(noPlanes), DaxError(22));
    DaxFrame emptyPlane = noPlanes;
    emptyPlane.vids().first().planes().append(DaxBuffer());
    EXPECT_EQ(thread->write(emptyPlane), DaxError(22));
    EXPECT_TRUE(logged("Frame 0: No video"));
    EXPECT_TRUE(logged("Frame 0: No image planes"));
    EXPECT_TRUE(logged("Frame 0: Image plane 0 empty"));

    // Frames handed to the audio thread: still queued there, or already sent to the board's audio track.
    auto soundHandedOn = [audio] {
        const auto lines = grv4sim::board().journalLines();
        return audio->framesInQueue()
            + int(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.find("AudioTrack") != std::string::npos
                      && l.find(".Transfer(") != std::string::npos;
              }));
    };

    // A picture that does not reach the board takes no sound with it.
    grv4sim::board().clearJournal();
    grv4sim::board().injectFailure("ProResDecoderTrack.Transfer", -4, 1);
    // A failed transfer is answered with 16, unlike the 22 for a frame that is refused beforehand.
    EXPECT_EQ(thread->write(pictureFrame(1)), DaxError(16));
    // Gives the audio thread time to show a frame it should not have; an immediate check would
    // pass too easily.
    QThread::msleep(100);
    EXPECT_EQ(soundHandedOn(), 0);

    // Without a play track the frame is refused with nothing handed on.
    GRV4ProResDecoderTrack* decoder = thread->device()->proresDecodertrk;
    // The track is taken away on the thread, so no pass can use the pointer while it changes. It
    // is remembered above and put back the same way, before further writes and before the clean-up
    // needs it.
    thread->onThread([this] { thread->device()->proresDecodertrk = nullptr; });
    EXPECT_EQ(thread->write(pictureFrame(2)), DaxError(22));
    thread->onThread([&] { thread->device()->proresDecodertrk = decoder; });
    QThread::msleep(100);
    EXPECT_EQ(soundHandedOn(), 0);
    EXPECT_TRUE(logged("No ProRes decoder track"));

    // Key frames are listed as in flight under their buffer; every frame's metadata is kept.
    EXPECT_EQ(thread->write(pictureFrame(3, true)), DaxError(0));
    EXPECT_EQ(thread->write(pictureFrame(4, false)), DaxError(0));
    EXPECT_EQ(thread->write(pictureFrame(5, true)), DaxError(0));
    EXPECT_TRUE(waitFor([&] { return soundHandedOn() >= 3; })) << soundHandedOn();
    // The three frames take buffers 0, 1 and 2, and the middle one is no key frame, so 1 is
    // missing. The numbers also show that the failed and the refused frame above used up no
    // buffer.
    EXPECT_EQ(thread->inFlight(), (QList<int> {0, 2}));
    EXPECT_TRUE(thread->currentFrameMetadata().isEmpty()) << "nothing played yet";
}

TEST_F(MainThreadTest, FlushWithSoundFinishesWhenTheAudioThreadAnswers)
{
    ASSERT_EQ(start(makeSetup(playbackSpec())), 0);
    // With an audio thread the flush takes two steps: it is passed on to the audio thread and
    // reported as done once that has answered. The size check accepts just one report.
    thread->flush();
    EXPECT_TRUE(waitFor([this] { return seen.get(&Seen::flushes).size() == 1; }));
    // Nothing has been played yet, so the log has buffer -1 and frame 0.
    const QStringList lines = logTexts("Flush bnum/fnum -1/0");
    EXPECT_TRUE(lines.contains("Flush sent to audio thread"));
    EXPECT_TRUE(lines.contains("Flush bnum/fnum -1/0"));
}

// A transport state and what a flush in it leaves behind: whether the sequencer still runs, and
// the state text the thread reports.
struct FlushIn
{
    const char* name;
    int state;
    bool keepsRunning;
    // The number after L is the fill level, 0 after a flush. The one after S is 1 while the
    // sequencer runs, so it goes with keepsRunning.
    const char* stateText;
};

// Prints a row by its name instead of its raw bytes.
void PrintTo(const FlushIn& row, std::ostream* os)
{
    *os << row.name;
}

// Adds the transport states to the device thread fixture.
class FlushInStateTest : public MainThreadTest, public testing::WithParamInterface<FlushIn>
{
};

// Playing states stop the sequencer so that housekeeping starts it again; others only empty it.
TEST_P(FlushInStateTest, FlushEmptiesTheSequencer)
{
    ASSERT_EQ(start(withoutAudio(makeSetup(playbackSpec()))), 0);
    thread->setTransportState(DaxId(GetParam().state));
    // Five frames are enough to start the hardware. Waiting for the start before the flush
    // matters, because a flush of a sequencer that never ran would show no difference between the
    // states.
    for (int i = 0; i < 5; ++i)
        thread->writeFrame(pictureFrame(i));
    ASSERT_TRUE(waitFor([this] { return seen.get(&Seen::hardwareStarts) == 1; }));
    thread->flush();
    ASSERT_TRUE(waitFor([this] { return seen.get(&Seen::flushes).size() == 1; }));
    GRV4SequencerStatus status;
    // Asks the driver directly, so the result does not rest on the thread's own bookkeeping. State
    // 8 is taken as running.
    ASSERT_GE(thread->device()->seq->GetStatus(status), 1);
    EXPECT_EQ(status.state == 8, GetParam().keepsRunning);
    EXPECT_EQ(status.level, 0u);
    EXPECT_TRUE(waitFor([this] {
        // value() gives an empty string for an index out of range, so an empty list just means
        // waiting on. If a state is added between the two copies, an older entry is compared and
        // the next pass looks again.
        return seen.get(&Seen::states).value(seen.get(&Seen::states).size() - 1) == GetParam().stateText;
    }));
}

// Play and Rewind stop the sequencer, while Still leaves it running with nothing in it.
INSTANTIATE_TEST_SUITE_P(MainThread, FlushInStateTest,
    testing::Values(FlushIn {"Play", DaxIdPlay, false, "L0 D0 S0"},
        FlushIn {"Rewind", DaxIdRewind, false, "L0 D0 S0"}, FlushIn {"Still", DaxIdStill, true, "L0 D0 S1"}),
    [](const testing::TestParamInfo<FlushIn>& info) { return std::string(info.param.name); });

// ---- per-frame state

TEST_F(MainThreadTest, EncoderFollowsRecordAndBurnInShowsTheTransport)
{
    ASSERT_EQ(start(withoutAudio(makeSetup({}))), 0);
    // A transport state with the burn-in mode and encoder switch expected after it, as the text
    // the board keeps for its settings.
    struct Step
    {
        int state;
        const char* burn;
        const char* encoder;
    };
    // Record appears twice in a row, so an encoder that is switched on again without need would
    // show up in the count.
    const Step steps[] = {{DaxIdStop, "1", "false"}, {DaxIdRecord, "6", "true"}, {DaxIdRecord, "6", "true"},
        {DaxIdStill, "2", "false"}, {DaxIdPlay, "3", "false"}, {DaxIdFastFwd, "4", "false"},
        {DaxIdRewind, "5", "false"}};
    int switches = 0;
    for (const Step& step : steps) {
        // Cleared for each step, so no switch is counted twice. The last setting is still known
        // afterwards, which is why the repeated Record can be checked although it writes nothing
        // new.
        grv4sim::board().clearJournal();
        thread->transport(step.state);
        EXPECT_EQ(grv4sim::board().setting("tcb", "SetTransportMode"), step.burn) << step.state;
        EXPECT_EQ(grv4sim::board().setting("proresEncoder", "SetEncodeEnable"), step.encoder) << step.state;
        for (const std::string& line : grv4sim::board().journalLines())
            switches += line.find("SetEncodeEnable") != std::string::npos;
    }
    EXPECT_EQ(switches, 2); // on once, off once
}

// The encoder follows a stop only after the next frame's transfer: that frame must not hand over the
// picture it coded, or a take started right after the stop would open with a picture from before it.
TEST_F(MainThreadTest, FrameReadAsTheRecordingStopsCarriesNoPicture)
{
    ASSERT_EQ(start(withoutAudio(makeSetup({}))), 0);
    thread->transport(DaxIdRecord);
    grv4sim::board().tick(12); // 8 of warm-up, then 4 pictures
    const QList<DaxFrame> recorded = readFrames(4);
    ASSERT_EQ(recorded.size(), 4);
    EXPECT_FALSE(recorded.last().vids().isEmpty());

    // Sets the state alone, without the helper that also updates the encoder. The encoder is
    // therefore still on when the next frame is read, which is the case under test.
    thread->setTransportState(DaxId(DaxIdStop));
    // An empty job that blocks until the thread has worked through its queue up to here. Without
    // it the ticks could overtake the stop, and the first frame would rightly carry a picture.
    thread->onThread([] {}); // the queued state has reached the thread
    grv4sim::board().tick(3);
    const QList<DaxFrame> stopped = readFrames(3);
    ASSERT_EQ(stopped.size(), 3);
    // Holds for the first of the three as well, whose picture was coded while the encoder still
    // ran.
    for (const DaxFrame& frame : stopped)
        EXPECT_TRUE(frame.vids().isEmpty());
}

TEST_F(MainThreadTest, JamSetsTheGeneratorOnTheThread)
{
    ASSERT_EQ(start(withoutAudio(makeSetup({}))), 0);
    thread->jamTCG(DaxTimecode(1, 2, 3, 4, 30, 0));
    EXPECT_TRUE(logged("Jam TCG: 01:02:03:04"));
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    // The board keeps a timecode as two packed words, so the expected value is packed the same way
    // and written as the two numbers with a comma between them.
    grv4sim::packTimecode(grv4sim::Timecode {1, 2, 3, 4}, 30, word1, word2);
    EXPECT_EQ(
        grv4sim::board().setting("tcg", "SetTimeCode"), std::to_string(word1) + ", " + std::to_string(word2));
}

TEST_F(MainThreadTest, RawClipsFollowTheDebouncedCameraFlagAndTheUnit)
{
    ASSERT_EQ(start(withoutAudio(makeSetup({}))), 0);
    // Three frames of a camera flag are not enough; the fourth (not necessarily in a row) is.
    for (bool camera : {true, true, true, false, true})
        thread->raw(camera, false);
    EXPECT_EQ(seen.get(&Seen::clips), (QStringList {"start", "name /"}));
    // Record does not open a second clip nor end the camera's.
    thread->raw(true, true);
    thread->raw(true, false);
    EXPECT_EQ(seen.get(&Seen::clips).size(), 2);
    // The end of the camera's clip is debounced like its start, so it takes four frames without
    // the flag.
    for (int i = 0; i < 4; ++i)
        thread->raw(false, false);
    EXPECT_EQ(seen.get(&Seen::clips).last(), "end");

    // A unit clip: names follow once both are known.
    thread->setCurrentClipName("A001");
    // Opens the clip at once, as the unit's own record state needs no debouncing. No name goes out
    // because the reel name is still missing; the next call sends it, and the one after ends the
    // clip at once.
    thread->raw(false, true);
    thread->setCurrentReelName("R1");
    thread->raw(false, true);
    thread->raw(false, false);
    // Skips the three entries of the camera's clip: start, name and end.
    EXPECT_EQ(seen.get(&Seen::clips).mid(3), (QStringList {"start", "name A001/R1", "end"}));
}

// ---- statistics

class MainThreadStatsTest : public BoardTest
{
};

// Each line gives the rates since the line before, on the clock the object is given, and starts the
// counts again.
TEST_F(MainThreadStatsTest, LogsRatesOverTheTimeSinceTheLastLine)
{
    // The object reads this variable as its clock, so the test decides how much time passes and
    // the rates come out exact.
    DaxTimeStamp now(1000, 0);
    MainThreadStats stats(nullptr, [&now] { return now; });
    for (int i = 0; i < 5; ++i)
        stats.read();
    for (int i = 0; i < 3; ++i)
        stats.write();
    stats.vbi();
    // Moves the clock by 2.5 seconds. Five reads then give 2.000, three writes 1.200 and one vbi
    // 0.400 per second.
    now += DaxTimeStamp(2, 500000);
    QMetaObject::invokeMethod(&stats, "log");
    stats.read();
    // The clock has not moved, so there is no time to divide by, and the single read is logged as
    // 1.000.
    QMetaObject::invokeMethod(&stats, "log"); // no time passed: counts per second of 1
    now += DaxTimeStamp(4, 0);
    // Four seconds without a call give zeros throughout, which shows that the line before started
    // the counts again.
    QMetaObject::invokeMethod(&stats, "log");
    const QStringList lines = logTexts("MainThread: vbis: 0.000 reads: 0.000 writes: 0.000");
    // The list is compared in full, so a missing or an additional statistics line fails as well as
    // a wrong rate.
    EXPECT_EQ(lines.filter(QRegularExpression("^MainThread: ")),
        (QStringList {"MainThread: vbis: 0.400 reads: 2.000 writes: 1.200",
            "MainThread: vbis: 0.000 reads: 1.000 writes: 0.000",
            "MainThread: vbis: 0.000 reads: 0.000 writes: 0.000"}));
}

// ---- through the engine

class EngineRunTest : public MainThreadTest
{
protected:
    // The engine creates its own device thread, so the fixture's `thread` stays null here and its
    // stop() has nothing to do. The signals are connected before the first set-up, so none of its
    // answers is missed.
    void SetUp() override
    {
        MainThreadTest::SetUp();
        engine = new vdev_tavin::Engine("tavin");
        QObject::connect(
            engine, &DaxVideoDeviceEngine::setupIsDone, [this](const DaxError& e) { results << e.value(); });
        QObject::connect(engine, &DaxVideoDeviceEngine::inputChanged,
            [this](int, const DaxVideoState& s) { inputValid = s.isValid(); });
        // Keeps just the frame number of the metadata, which pictureFrame() put in, so played
        // frames can be compared as a list of numbers.
        QObject::connect(engine, &DaxVideoDeviceEngine::playedKeyFrame,
            [this](const DaxMetadataHash& m) { played << m.valueFor(DaxId(DaxIdFrameNumber)).toInt(); });
        QObject::connect(
            engine, &DaxVideoDeviceEngine::flushed, [this](const DaxMetadataHash&) { ++flushes; });
        QObject::connect(engine, &DaxVideoDeviceEngine::hardwareStarted, [this] { ++starts; });
    }
    void TearDown() override
    {
        // The engine goes first, as it still works with the board that the base fixture takes
        // down.
        delete engine;
        MainThreadTest::TearDown();
    }

    int setup(const DaxVideoDeviceSetup& s)
    {
        // Old answers are dropped, so the one waited for belongs to this set-up. The engine's
        // return value only says that the request was taken; the result comes later by signal, and
        // -1 stands for none in time.
        results.clear();
        EXPECT_EQ(engine->setup(s), DaxError(0));
        if (!waitFor([this] { return !results.isEmpty(); }, 120000))
            return -1;
        return results.first();
    }

    vdev_tavin::Engine* engine = nullptr;
    QList<int> results;
    bool inputValid = false;
    QList<int> played;
    int flushes = 0;
    int starts = 0;
};

TEST_F(EngineRunTest, RecordDeliversEveryFrameAfterTheWarmUpInOrder)
{
    // The engine gets its input state from its own detector here and not from the test, so the
    // recording has to wait until that has found the signal.
    ASSERT_TRUE(waitFor([this] { return inputValid; })) << "the input detector locks";
    ASSERT_EQ(setup(withoutAudio(makeSetup({}))), 0);
    engine->setProperty(DaxId(22), DaxIdRecord);

    constexpr int kTicks = 20;
    QList<DaxFrame> frames;
    for (int i = 0; i < kTicks; ++i) {
        grv4sim::board().tick();
        // The function never reports success, so this is a fixed 40 ms of reading after each tick.
        // It lets the thread finish a frame before the next one and keeps the queue short.
        waitFor(
            [&] {
                DaxFrame frame;
                while (engine->readFrame(frame) == DaxError(0))
                    frames << frame;
                return false;
            },
            40);
    }
    // Collects what is still on its way and stops as soon as the expected number is reached, or
    // after the default ten seconds.
    waitFor([&] {
        DaxFrame frame;
        while (engine->readFrame(frame) == DaxError(0))
            frames << frame;
        return frames.size() >= kTicks - 9;
    });
    // The first frame finds the encoder off and switches it on; 8 more are its warm-up.
    ASSERT_EQ(frames.size(), kTicks - 9);
    const int ring = grv4sim::board().proResRingSize();
    int lastPicture = -1;
    int lastTimecode = -1;
    for (int i = 0; i < frames.size(); ++i) {
        const DaxFrame& frame = frames[i];
        ASSERT_EQ(frame.vids().size(), 1);
        const DaxBuffer picture = frame.vids().first().planes().value(0);
        bool decoded = false;
        // The number is read out of the coded picture itself, so it proves which picture the frame
        // holds independently of its metadata.
        const int number = int(grv4sim::decodeProResFrameNumber(picture.buffer(), picture.size(), decoded));
        EXPECT_TRUE(decoded);
        const DaxTimecode tc = frame.meta().valueFor(DaxId(DaxIdTimecode)).value<DaxTimecode>();
        ASSERT_TRUE(tc.isValid()) << i;
        // The input's ancillary timecode, from the metadata generator, reads the same.
        const DaxTimecode atc = frame.meta().valueFor(DaxId(DaxIdRP188_LTC1)).value<DaxTimecode>();
        EXPECT_TRUE(atc.isValid() && atc.timecodeMatches(tc)) << i << " " << atc.toString().toStdString();
        if (i > 0) {
            // Picture numbers wrap at the size of the board's ring, so the successor is taken
            // modulo that size. With a ring of 4, for example, 3 is followed by 0.
            EXPECT_EQ(number, (lastPicture + 1) % ring) << i;
            // Compared as frame numbers, so the step from one second to the next needs no special
            // case.
            EXPECT_EQ(tc.toFrameNumber(), lastTimecode + 1) << i;
        } else {
            // The nine frames before the first delivered one have used up the timecodes up to :09.
            EXPECT_EQ(tc.toString(), "10:00:00:10");
        }
        lastPicture = number;
        lastTimecode = tc.toFrameNumber();
    }
    // Fill level and running flag depend on the moment, so either is accepted; only the D part has
    // to be 0.
    EXPECT_TRUE(QRegularExpression("^L[0-9]+ D0 S[01]$").match(engine->stateAsString()).hasMatch())
        << engine->stateAsString().toStdString();
}

TEST_F(EngineRunTest, PlaybackStartsAfterFiveFramesReportsPlayedKeyFramesAndFlushesInPlay)
{
    ASSERT_EQ(setup(withoutAudio(makeSetup(playbackSpec()))), 0);
    engine->setProperty(DaxId(22), DaxIdPlay);
    // Four frames are one short of the start. The pause and the event pass below give a start that
    // comes too early the chance to be seen before it is ruled out.
    for (int i = 0; i < 4; ++i)
        engine->writeFrame(pictureFrame(100 + i));
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 0);
    engine->writeFrame(pictureFrame(104));
    ASSERT_TRUE(waitFor([this] { return starts == 1; }));
    // The start is announced from the engine's thread; its state follows on that thread.
    EXPECT_TRUE(waitFor([this] { return engine->stateAsString() == "L5 D0 S1"; }))
        << engine->stateAsString().toStdString();

    // Each tick plays one of the five queued frames, so three ticks have to report 100, 101 and
    // 102 in the order they were written.
    grv4sim::board().tick(3);
    ASSERT_TRUE(waitFor([this] { return played.size() >= 3; }));
    EXPECT_EQ(played.mid(0, 3), (QList<int> {100, 101, 102}));

    ASSERT_EQ(engine->flush(), DaxError(0));
    ASSERT_TRUE(waitFor([this] { return flushes == 1; }));
    // The metadata kept for the buffer the board names.
    EXPECT_TRUE(loggedLike("^Flush bnum/fnum 2/102$"));
    // Stopped and emptied: five new frames start it again.
    for (int i = 0; i < 5; ++i)
        engine->writeFrame(pictureFrame(200 + i));
    EXPECT_TRUE(waitFor([this] { return starts == 2; }));
}
