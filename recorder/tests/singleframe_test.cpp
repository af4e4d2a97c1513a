// The single-frame reader loads a loss-of-video clip through a framework stream (the test stream
// plug-in stands in for the movie plug-in).
#include "lossofvideofile.h"
#include "recordertestsupport.h"
#include "singleframe.h"

#include "daxplugininterface.h"
#include "daxstream.h"
#include "zel/sysroot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

using recordertest::waitUntil;

// Writes small clips through the test stream plug-in and loads them back with SingleFrame,
// covering success, reuse after clear, and failure. The suite's set-up must load the plug-in and
// set ZEL_SYSROOT before writeClip runs, as that takes its path from the root. Results arrive by
// signal, so each test attaches an Outcome to its reader before calling load and then runs the
// event loop until the Outcome is done. pictureOf reduces the loaded frame to bytes for the
// comparison.
class SingleFrameTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static DaxPluginInterface loader(1, QStringLiteral(MOX_TEST_PLUGIN_DIR));
        loader.init();
        static QTemporaryDir root;
        qputenv("ZEL_SYSROOT", root.path().toLocal8Bit());
    }

    // Writes a one-frame clip in the test stream's format at the appliance path of the clip name.
    static QString writeClip(const QString& name, const QByteArray& picture)
    {
        const QString path
            = QString::fromStdString(zel::sysPath(QStringLiteral("%1/%2").arg(lossOfVideoMediaDirectory, name).toStdString()));
        QDir().mkpath(QFileInfo(path).path());
        DaxStream stream;
        bool closed = false;
        // Connected before close is called, so the signal cannot be missed.
        QObject::connect(&stream, &DaxStream::closeIsDone, [&] { closed = true; });
        stream.setDesc(path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a QString.
        EXPECT_TRUE(stream.open(DaxStream::Write));
        DaxBuffer plane(quint64(picture.size()));
        plane.copyFromExtBuffer(picture.constData(), quint64(picture.size()));
        DaxImage image;
        image.planes().append(plane);
        DaxFrame frame;
        frame.vids().append(image);
        stream.write(0, frame);
        stream.close();
        // The path is handed out only after the close has been reported, so a reader does not meet
        // a clip still being written.
        EXPECT_TRUE(waitUntil([&] { return closed; }));
        return path;
    }

    static QByteArray pictureOf(const DaxFrame& frame)
    {
        // A frame without a picture gives an empty array, so a comparison fails cleanly instead of
        // indexing an empty list.
        if (frame.vids().isEmpty() || frame.vids()[0].planes().isEmpty())
            return {};
        const DaxBuffer& plane = frame.vids()[0].planes()[0];
        return QByteArray(static_cast<const char*>(plane.buffer()), qsizetype(plane.size()));
    }
};

// What one load ends with.
struct Outcome
{
    // The lambdas capture this, so an Outcome must stay where it was built and not be copied or
    // moved.
    explicit Outcome(SingleFrame& reader)
    {
        QObject::connect(&reader, &SingleFrame::ready, [this] { ++ready; });
        QObject::connect(&reader, &SingleFrame::failed, [this] { ++failed; });
    }
    bool done() const { return ready + failed > 0; }
    // Counts and not flags, so that a signal sent twice fails a check for 1.
    int ready = 0;
    int failed = 0;
};

TEST_F(SingleFrameTest, LoadsTheLossOfVideoClipOfTheCurrentPicture)
{
    DaxImageDesc desc;
    desc.setSize(1920, 1080);
    desc.setScanMode(DaxImageDesc::ProgressiveSegmented);
    desc.setDataType(DaxIdProRes422HQ);
    const QString name = findLossOfVideoFile(desc);
    ASSERT_EQ(name, "prores_422/loss_of_video_1080p_422.mov");
    const QString path = writeClip(name, "black 1080p");

    SingleFrame reader;
    Outcome outcome(reader);
    ASSERT_TRUE(reader.load(0, path));
    // load only starts the read; the frame is there once the event loop has run.
    EXPECT_FALSE(reader.isReady());
    ASSERT_TRUE(waitUntil([&] { return outcome.done(); }));
    EXPECT_EQ(outcome.ready, 1);
    EXPECT_TRUE(reader.isReady());
    EXPECT_EQ(pictureOf(reader.frame()), "black 1080p");
    EXPECT_EQ(reader.frame().meta().valueFor(DaxIdFrameNumber).toInt(), 0);
    EXPECT_EQ(reader.info().length(), 1);

    reader.clear();
    EXPECT_FALSE(reader.isReady());
    EXPECT_TRUE(reader.frame().vids().isEmpty());
    EXPECT_EQ(reader.info().length(), 0);

    // The stream is opened again for the next load (it was closed after the read).
    Outcome again(reader);
    // The first Outcome is already done and would end the wait at once, so the second load is
    // judged by a fresh one, whose counts start at 0.
    ASSERT_TRUE(reader.load(0, path));
    ASSERT_TRUE(waitUntil([&] { return again.done(); }));
    EXPECT_EQ(again.ready, 1);
}

TEST_F(SingleFrameTest, ClipsThatCannotBeOpenedOrReadFail)
{
    const QString path = writeClip("prores_444/loss_of_video_720p_444.mov", "black 720p");
    struct Row
    {
        const char* name;
        int frame;
        QString file;
    };
    // Both rows are accepted by load and fail later by signal. The missing file's name still ends
    // in .mov, unlike the .txt name below, which is refused by load itself; frame 5 lies outside a
    // clip that holds only frame 0.
    const Row rows[] = {
        {"missing file", 0, path + ".gone.mov"},
        {"frame beyond the clip", 5, path},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SingleFrame reader;
        Outcome outcome(reader);
        ASSERT_TRUE(reader.load(row.frame, row.file));
        ASSERT_TRUE(waitUntil([&] { return outcome.done(); }));
        EXPECT_EQ(outcome.failed, 1);
        EXPECT_FALSE(reader.isReady());
        EXPECT_TRUE(reader.frame().vids().isEmpty());
    }

    // No stream engine takes the file at all: refused at once, nothing signalled.
    SingleFrame reader;
    Outcome outcome(reader);
    EXPECT_FALSE(reader.load(0, path + ".txt"));
    // Waits the full 100 milliseconds to show that no signal follows; waitUntil returns false when
    // the time runs out.
    EXPECT_FALSE(waitUntil([&] { return outcome.done(); }, std::chrono::milliseconds(100)));
}

} // namespace
