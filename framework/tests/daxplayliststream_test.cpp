// Three clips of the test stream plug-in played as one playlist stream: frames, per-frame
// metadata across the seams, the end, and a stream cache reading it through.
#include "dax.h"
#include "daxplaylist.h"
#include "daxplugininterface.h"
#include "daxstream.h"
#include "daxstreamcache.h"
#include "daxstreamengine.h"
#include "eventloop.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace {

// The text itself is the picture data: clip 2, frame 3 becomes "clip 2 frame 3", so a frame read
// back tells which clip and position it was written from.
QByteArray pictureText(int clip, int n)
{
    return QStringLiteral("clip %1 frame %2").arg(clip).arg(n).toLatin1();
}

QByteArray pictureBytes(const DaxFrame& frame)
{
    // A frame without an image or a plane gives an empty array, so a wrong frame shows up as a
    // failed comparison and not as an index out of range.
    if (frame.vids().isEmpty() || frame.vids()[0].planes().isEmpty())
        return {};
    const DaxBuffer& plane = frame.vids()[0].planes()[0];
    return QByteArray(static_cast<const char*>(plane.buffer()), qsizetype(plane.size()));
}

class PlayListStream : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testApplication("dax_streamcache_test");
        // Static, so the loader and the plug-ins it initialised outlive the single tests that
        // create engines through them.
        static DaxPluginInterface loader(1, qEnvironmentVariable("DAX_TEST_PLUGIN_DIR") + "/fakes");
        loader.init();
    }

    // Clips of 10, 0 and 5 frames written through the test plug-in's engine.
    void SetUp() override
    {
        // The empty clip in the middle takes up no positions: 0 to 9 fall in clip 0 and 10 to 14
        // in clip 2, 15 frames in all.
        const int lengths[] = {10, 0, 5};
        for (int clip = 0; clip < 3; ++clip) {
            const QString path = dir.filePath(QStringLiteral("clip%1.mov").arg(clip));
            std::unique_ptr<DaxStreamEngine> engine(daxStreamEngineCreateForDesc(path, nullptr));
            // A failed ASSERT here ends SetUp, and the test framework then skips the test body, so
            // no test runs on a half-built playlist.
            ASSERT_NE(engine, nullptr);
            DaxStreamInfo info;
            ASSERT_EQ(engine->open(path, DaxStreamEngine::Write, info), DaxError());
            for (int n = 0; n < lengths[clip]; ++n) {
                const QByteArray bytes = pictureText(clip, n);
                DaxBuffer plane(quint64(bytes.size()));
                plane.copyFromExtBuffer(bytes.constData(), quint64(bytes.size()));
                DaxImage image;
                image.planes().append(plane);
                DaxFrame frame;
                frame.vids().append(image);
                ASSERT_EQ(engine->write(n, frame), DaxError());
            }
            engine->close();
            DaxPlayListEntry entry;
            entry.setName(QStringLiteral("clip%1").arg(clip));
            entry.setDesc(path);
            // The length is given by hand and must equal the number of frames written above, since
            // the positions the tests expect follow from it.
            entry.setLength(lengths[clip]);
            playlist.append(entry);
        }
    }

    QTemporaryDir dir;
    DaxPlayList playlist;
};

} // namespace

TEST_F(PlayListStream, ReadsEveryClipWithMetadataAcrossTheSeams)
{
    DaxStream stream;
    stream.setDesc(QVariant::fromValue(playlist));
    // The copy is a separate object, so this holds only if descriptors are compared by content.
    EXPECT_TRUE(stream.hasDesc(QVariant::fromValue(DaxPlayList(playlist))));
    QList<DaxFrame> frames;
    QList<int> results;
    int openResult = -1;
    QObject::connect(
        &stream, &DaxStream::openIsDone, [&](int, const DaxError& e) { openResult = e.value(); });
    // Frames and results are appended together, so index n is the nth completion. It is also frame
    // n only because reads are answered in the order they were asked for.
    QObject::connect(&stream, &DaxStream::readIsDone, [&](int, const DaxFrame& f, const DaxError& e, void*) {
        frames.append(f);
        results.append(e.value());
    });
    ASSERT_TRUE(stream.open(DaxStream::Read));
    // Reads asked for while opening would carry the information from before the open.
    ASSERT_TRUE(runUntil([&] { return stream.isOpen(); }));
    // Sixteen reads for fifteen frames: the last one, 15, lies past the end.
    for (int n = 0; n <= 15; ++n)
        stream.read(n);
    ASSERT_TRUE(runUntil([&] { return frames.size() == 16; }));
    EXPECT_EQ(openResult, 0);
    EXPECT_EQ(stream.info().length(), 15);
    EXPECT_EQ(stream.info().reelName(), "TEST"); // from the first clip

    for (int n = 0; n < 15; ++n) {
        SCOPED_TRACE(n);
        // Position 12, for instance, is clip 2 at offset 2. Clip 1 is never expected, because it
        // has no frames.
        const int clip = n < 10 ? 0 : 2;
        const int inside = n < 10 ? n : n - 10;
        ASSERT_EQ(results[n], 0);
        EXPECT_EQ(pictureBytes(frames[n]), pictureText(clip, inside));
        const DaxMetadataHash& meta = frames[n].meta();
        // Frame number and start and end flags count over the whole playlist: frame 10 opens clip
        // 2 but is not a start of stream.
        EXPECT_EQ(meta.valueFor(DaxIdFrameNumber).toInt(), n);
        EXPECT_EQ(meta.valueFor(DaxIdStartOfStream).toBool(), n == 0);
        EXPECT_EQ(meta.valueFor(DaxIdEndOfStream).toBool(), n == 14);
        EXPECT_EQ(meta.valueFor(DaxIdStreamInfo).value<DaxStreamInfo>().length(), 15);
        const auto index = meta.valueFor(DaxIdPlayListIndex).value<DaxPlayListIndex>();
        EXPECT_EQ(index.entryIndex(), clip);
        EXPECT_EQ(index.offset(), inside);
        EXPECT_EQ(index.entry().name(), QStringLiteral("clip%1").arg(clip));
    }
    EXPECT_EQ(results[15], int(DaxError::Invalid));
    // Past the end there is no entry to point to, so the index is missing, while the frame number
    // is still filled in.
    EXPECT_FALSE(frames[15].meta().contains(DaxIdPlayListIndex));
    EXPECT_EQ(frames[15].meta().valueFor(DaxIdFrameNumber).toInt(), 15);
}

// The cache plays the playlist to its end in order.
TEST_F(PlayListStream, CachePlaysThePlaylistToItsEnd)
{
    DaxStream stream;
    DaxStreamCache cache;
    // Four places for fifteen frames: the cache has to refill while it is being drained.
    cache.setCacheSize(4);
    cache.setStream(&stream);
    QList<std::pair<int, int>> errors;
    QObject::connect(&cache, &DaxStreamCache::error, [&](int pos, const DaxError& e) {
        errors.append({pos, e.value()});
    });
    stream.setDesc(QVariant::fromValue(playlist));
    ASSERT_TRUE(stream.open(DaxStream::Read));
    QList<QByteArray> played;
    ASSERT_TRUE(runUntil([&] {
        // The condition also does the reading. Whenever it is evaluated it drains what the cache
        // holds, and it checks for the end before each read so that nothing is taken after the
        // last frame.
        while (!cache.cacheIsEmpty() && !cache.atEndOfStream())
            played.append(pictureBytes(cache.read()));
        return cache.atEndOfStream();
    }));
    QList<QByteArray> expected;
    for (int n = 0; n < 15; ++n)
        expected.append(n < 10 ? pictureText(0, n) : pictureText(2, n - 10));
    EXPECT_EQ(played, expected);
    // The reads ahead past the end fail with 22 and are not reported.
    ASSERT_TRUE(runUntil([&] { return cache.pendingRequests() == 0; }));
    // Checked after the pending requests reach zero, as a failing read ahead could otherwise still
    // be on its way.
    EXPECT_TRUE(errors.isEmpty());
}
