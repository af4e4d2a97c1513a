// The test plug-ins behave as the recorder's tests expect of the device and movie plug-ins.
#include "dax.h"
#include "daxplugininterface.h"
#include "daxstreamengine.h"
#include "daxvideodeviceengine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// With DaxIdUserId at 100000 these are 100001 and 100002, numbers the fake device must use as
// well. In the tests below, mode 1 leaves a setup unanswered and mode 2 refuses setup and flush
// with 22.
constexpr int answerModeProperty = DaxIdUserId + 1;
constexpr int answerDelayProperty = DaxIdUserId + 2;

// One application object and one plug-in loader serve the whole suite, while each test creates the
// engines it needs. Device answers arrive as signals, so the tests run the event loop through
// waitFor instead of sleeping.
class FakePlugins : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps a reference to argc and the argv pointers, so they are static and
        // stay valid after this function returns.
        static int argc = 1;
        static char name[] = "dax_plugin_test";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        // Static as well, so the loader lives on after the set-up. The directory comes from the
        // environment; with DAX_TEST_PLUGIN_DIR unset the path is just "/fakes" and the tests find
        // no engine.
        static DaxPluginInterface loader(1, qEnvironmentVariable("DAX_TEST_PLUGIN_DIR") + "/fakes");
        loader.init();
    }

    // Runs the event loop until done() or the limit; true when done() held.
    template <typename Done> static bool waitFor(Done done, int limitMs = 5000)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        // The loop is the context of the single shot: when done() holds early and the loop is
        // destroyed, the pending limit timer is dropped with it.
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        poll.start(5);
        // A condition that holds already returns at once, without waiting for the first 5 ms poll.
        if (!done())
            loop.exec();
        // Asked again rather than remembered, so a condition that comes true just as the limit
        // strikes still counts.
        return done();
    }

    static DaxVideoDeviceSetup captureSetup()
    {
        DaxImageDesc image;
        image.setSize(1920, 1080);
        image.setFrameRate(25, 1);
        DaxVideoDeviceSetup setup;
        setup.setImageDesc(image);
        setup.setMode(DaxVideoDeviceSetup::Capture);
        return setup;
    }

    // Also used as the context object of connections: their lambdas then run in the thread this
    // object lives in, whichever thread emits the signal.
    static inline QCoreApplication* app = nullptr;
};

TEST_F(FakePlugins, DeviceAnswersSetupTicksAndDeliversFrames)
{
    std::unique_ptr<DaxVideoDeviceEngine> engine(daxVideoDeviceEngineCreate("tavin"));
    ASSERT_NE(engine, nullptr);
    int setupsDone = 0;
    int vbis = 0;
    QObject::connect(engine.get(), &DaxVideoDeviceEngine::setupIsDone, [&](const DaxError& e) {
        EXPECT_TRUE(e.isOk());
        ++setupsDone;
    });
    QObject::connect(engine.get(), &DaxVideoDeviceEngine::vbi, app, [&](const DaxVbiInfo&) { ++vbis; });
    ASSERT_TRUE(engine->setProperty(answerDelayProperty, 20).isOk());
    ASSERT_TRUE(engine->setup(captureSetup()).isOk());
    EXPECT_EQ(setupsDone, 0); // answered later, not from inside setup
    // Two ticks are awaited so that a captured frame is surely queued when readFrame is called
    // without a further wait. The count is compared with exactly 1, so a doubled answer would fail
    // here.
    ASSERT_TRUE(waitFor([&] { return setupsDone == 1 && vbis >= 2; }));

    DaxFrame frame;
    ASSERT_TRUE(engine->readFrame(frame).isOk());
    EXPECT_TRUE(frame.hasValidVideo());
    // Capture numbering starts at 0 with the set-up, and the first read gives the oldest frame.
    EXPECT_EQ(frame.meta().valueFor(DaxIdFrameNumber).toInt(), 0);
    EXPECT_TRUE(frame.meta().valueFor(DaxIdTimecode).value<DaxTimecode>().isValid());

    int flushes = 0;
    QObject::connect(
        engine.get(), &DaxVideoDeviceEngine::flushed, [&](const DaxMetadataHash&) { ++flushes; });
    ASSERT_TRUE(engine->flush().isOk());
    ASSERT_TRUE(waitFor([&] { return flushes == 1; }));
}

// Like a board, the device gives one frame per tick in capture and plays one out per tick in playback;
// a full capture queue loses its oldest frame.
TEST_F(FakePlugins, DeviceIsPacedByItsTicks)
{
    std::unique_ptr<DaxVideoDeviceEngine> engine(daxVideoDeviceEngineCreate("tavin"));
    ASSERT_NE(engine, nullptr);
    int setupsDone = 0;
    int dropped = 0;
    QObject::connect(
        engine.get(), &DaxVideoDeviceEngine::setupIsDone, [&](const DaxError&) { ++setupsDone; });
    QObject::connect(engine.get(), &DaxVideoDeviceEngine::frameDropped, app, [&] { ++dropped; });
    DaxVideoDeviceSetup setup = captureSetup();
    // The counts further down rest on this 3: a full capture queue holds three readable frames,
    // and an idle playback queue has three writable places.
    setup.setMaxBuffers(3);
    ASSERT_TRUE(engine->setup(setup).isOk());
    ASSERT_TRUE(waitFor([&] { return setupsDone == 1; }));
    EXPECT_EQ(engine->framesWritable(), 0);
    ASSERT_TRUE(waitFor([&] { return engine->framesReadable() >= 1; }));
    // Frames come in capture order.
    DaxFrame frame;
    // Below the first possible number, since capture starts at 0.
    int previous = -1;
    while (engine->framesReadable() > 0) {
        // Starting from an empty frame keeps the previous picture and metadata out of the checks.
        // The last frame read stays in this variable and is the reference for the gap looked for
        // below.
        frame = DaxFrame();
        ASSERT_TRUE(engine->readFrame(frame).isOk());
        EXPECT_GT(frame.meta().valueFor(DaxIdFrameNumber).toInt(), previous);
        previous = frame.meta().valueFor(DaxIdFrameNumber).toInt();
    }

    // Unread for long enough, the queue stays at its size and the oldest frames go.
    ASSERT_TRUE(waitFor([&] { return dropped >= 2; }));
    EXPECT_EQ(engine->framesReadable(), 3);
    EXPECT_GE(engine->framesDropped(), 2);
    // Frames captured after this one were left unread. With last = 1, frames 2 and 3 are the first
    // to be dropped, so the next read gives 4 or more, above last + 1 = 2. A queue that threw away
    // its newest frames would still give 2.
    const int last = frame.meta().valueFor(DaxIdFrameNumber).toInt();
    DaxFrame next;
    ASSERT_TRUE(engine->readFrame(next).isOk());
    EXPECT_GT(next.meta().valueFor(DaxIdFrameNumber).toInt(), last + 1);

    // Playback: room for the set-up's buffer count, one frame played out per tick.
    setup.setMode(DaxVideoDeviceSetup::Playback);
    ASSERT_TRUE(engine->setup(setup).isOk());
    // The same engine is set up a second time and the counter runs on, hence 2.
    ASSERT_TRUE(waitFor([&] { return setupsDone == 2; }));
    EXPECT_EQ(engine->framesReadable(), 0);
    DaxFrame none;
    // In playback nothing can be read, and the answer is 11, the same as for a capture queue that
    // is still empty.
    EXPECT_EQ(engine->readFrame(none).value(), 11);
    EXPECT_EQ(engine->framesWritable(), 3);
    // Nothing has been played since the change of mode, so the metadata of the captured frames
    // must be gone.
    EXPECT_TRUE(engine->currentFrameMetadata().isEmpty());
    // A tick may free a place while writing.
    int accepted = 0;
    // Writes until the device refuses. If 100, 101 and 102 are taken and 103 is refused, accepted
    // is 3 and the last frame to be played is 100 + 3 - 1 = 102. The limit of 100 ends the loop on
    // a device that never fills up, which the check after it then reports.
    for (; accepted < 100; ++accepted) {
        next.meta().insert(DaxIdFrameNumber, 100 + accepted);
        if (engine->writeFrame(next).isError())
            break;
    }
    EXPECT_GE(accepted, 3);
    EXPECT_LT(accepted, 100);
    // The frame on air follows the written ones; the last one played stays.
    const auto onAir = [&] { return engine->currentFrameMetadata().valueFor(DaxIdFrameNumber).toInt(); };
    ASSERT_TRUE(waitFor([&] { return onAir() >= 101; }));
    // Three free places mean that the queue has run empty, so the last accepted frame must be the
    // one on air.
    ASSERT_TRUE(waitFor([&] { return engine->framesWritable() == 3; }));
    EXPECT_EQ(onAir(), 100 + accepted - 1);

    // A flush drops what is queued and answers with the frame on air.
    next.meta().insert(DaxIdFrameNumber, 500);
    ASSERT_TRUE(engine->writeFrame(next).isOk());
    ASSERT_TRUE(engine->writeFrame(next).isOk());
    DaxMetadataHash flushedMeta;
    QObject::connect(
        engine.get(), &DaxVideoDeviceEngine::flushed, [&](const DaxMetadataHash& m) { flushedMeta = m; });
    ASSERT_TRUE(engine->flush().isOk());
    ASSERT_TRUE(waitFor([&] { return !flushedMeta.isEmpty(); }));
    const int flushedAt = flushedMeta.valueFor(DaxIdFrameNumber).toInt();
    // A tick may come between the writes and the flush. Without one the earlier last frame is
    // still on air, with one the first 500 is; both are right.
    EXPECT_TRUE(flushedAt == 100 + accepted - 1 || flushedAt == 500) << flushedAt;
    EXPECT_EQ(engine->framesWritable(), 3);
    // The frame on air must not move on after the flush, since nothing is left in the queue to
    // replace it.
    EXPECT_EQ(onAir(), flushedAt);
}

// A recorder must cope with a device that accepts a setup and then stays silent, and with one that
// refuses outright. The first shows only as a time-out, the second as an error returned from the
// call itself.
TEST_F(FakePlugins, DeviceNeverAnswersOrRefuses)
{
    std::unique_ptr<DaxVideoDeviceEngine> engine(daxVideoDeviceEngineCreate("tavin"));
    ASSERT_NE(engine, nullptr);
    int setupsDone = 0;
    QObject::connect(
        engine.get(), &DaxVideoDeviceEngine::setupIsDone, [&](const DaxError&) { ++setupsDone; });
    engine->setProperty(answerModeProperty, 1);
    EXPECT_TRUE(engine->setup(captureSetup()).isOk());
    // Waiting for something that must not happen uses up the whole limit, so it is cut to 200 ms
    // from the default 5000.
    EXPECT_FALSE(waitFor([&] { return setupsDone > 0; }, 200));
    engine->setProperty(answerModeProperty, 2);
    EXPECT_EQ(engine->setup(captureSetup()).value(), 22);
    EXPECT_EQ(engine->flush().value(), 22);
    DaxFrame frame;
    EXPECT_EQ(engine->readFrame(frame).value(), 11); // nothing captured yet
}

TEST_F(FakePlugins, DeviceProperties)
{
    std::unique_ptr<DaxVideoDeviceEngine> engine(daxVideoDeviceEngineCreate("tavin"));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(daxVideoDeviceEngineCreate("other"), nullptr);
    // The names must come back as they were stored, each under its own id.
    for (int id : {int(DaxIdCurrentClipName), int(DaxIdCurrentReelName)}) {
        ASSERT_TRUE(engine->setProperty(id, QStringLiteral("A001")).isOk());
        QVariant value;
        ASSERT_TRUE(engine->getProperty(id, value).isOk());
        EXPECT_EQ(value.toString(), "A001");
    }
    ASSERT_TRUE(engine->setProperty(DaxIdTransportState, int(DaxIdRecord)).isOk());
    QVariant state;
    ASSERT_TRUE(engine->getProperty(DaxIdTransportState, state).isOk());
    // 1606 is the value of DaxIdRecord: the state travels as a plain int in the QVariant.
    EXPECT_EQ(state.toInt(), 1606);
    EXPECT_TRUE(engine->setProperty(DaxIdJamTCG, QVariant::fromValue(DaxTimecode(1, 0, 0, 0, 25, 0))).isOk());
    QVariant jam;
    // Jamming the timecode can be set but not read back, which gives 95. Setting a property the
    // device does not take, as in the last check, gives 95 too.
    EXPECT_EQ(engine->getProperty(DaxIdJamTCG, jam).value(), 95);
    EXPECT_EQ(engine->setProperty(DaxIdFrameNumber, 1).value(), 95);
}

TEST_F(FakePlugins, StreamWritesAndReadsAMovFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("A001C001.mov");
    std::unique_ptr<DaxStreamEngine> writer(daxStreamEngineCreateForDesc(path, nullptr));
    ASSERT_NE(writer, nullptr);
    // The engine is picked by the path: the movie plug-in takes .mov and nobody takes .wav.
    EXPECT_EQ(daxStreamEngineCreateForDesc(dir.filePath("clip.wav"), nullptr), nullptr);
    DaxStreamInfo info;
    ASSERT_TRUE(writer->open(path, DaxStreamEngine::Write, info).isOk());
    for (int n = 0; n < 3; ++n) {
        DaxFrame frame;
        DaxImage image;
        DaxBuffer plane(64);
        // Each frame gets its own letter, 'a', 'b' and 'c', so a read can tell which position it
        // got.
        plane.memsetSize('a' + n);
        image.planes().append(plane);
        frame.vids().append(image);
        ASSERT_TRUE(writer->write(n, frame).isOk());
    }
    ASSERT_TRUE(writer->flush().isOk());
    // Closed before the reader opens the path, so that the reader meets a finished file.
    writer->close();

    // This time the engine is asked for by its stream type instead of by a path.
    std::unique_ptr<DaxStreamEngine> reader(daxStreamEngineCreate(DaxIdZelQT));
    ASSERT_NE(reader, nullptr);
    DaxStreamInfo readInfo;
    ASSERT_TRUE(reader->open(path, DaxStreamEngine::Read, readInfo).isOk());
    EXPECT_EQ(readInfo.length(), 3);
    DaxFrame frame;
    ASSERT_TRUE(reader->read(1, frame).isOk());
    ASSERT_EQ(frame.vids().size(), 1);
    // Byte 63 is the last of the 64, so the plane came back in full length, and 'b' is 'a' + 1,
    // the letter written at position 1.
    EXPECT_EQ(static_cast<const char*>(frame.vids()[0].planes()[0].buffer())[63], 'b');
    DaxFrame past;
    // Positions run from 0 to length - 1, so 3 is the first one past the end.
    EXPECT_EQ(reader->read(3, past).value(), 22);

    // Set after open, so the fake has to look at the variable when it reads. Position 0 holds a
    // frame, which leaves the variable as the reason for the error. It is removed again because
    // the environment is shared by the whole process.
    qputenv("TEST_STREAM_FAIL", "read");
    EXPECT_EQ(reader->read(0, past).value(), 22);
    qunsetenv("TEST_STREAM_FAIL");
    reader->close();
}

} // namespace
