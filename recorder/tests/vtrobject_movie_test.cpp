// A recording made through the transport into a real movie file with the stm.movie plug-in: checked
// with ffprobe, then played back through the transport frame by frame.
#include "vtrobject.h"

#include "recordertestsupport.h"
#include "vtrtestengines.h"

#include "daximage.h"
#include "daxplugininterface.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

using namespace recordertest;
using namespace std::chrono_literals;

namespace {

// 25000/1000 is 25 frames per second, so a frame carries 1920 samples of 48 kHz sound, the figure
// the audio check below relies on.
DaxImageDesc hdDesc()
{
    DaxImageDesc desc;
    desc.setSize(1920, 1080);
    desc.setAspectRatio(16, 9);
    desc.setFrameRate(25000, 1000);
    desc.setScanMode(DaxImageDesc::Progressive);
    desc.setDataType(DaxIdProRes422);
    return desc;
}

// Returns ffprobe's stream list as JSON, or an empty object when it cannot be started, takes over
// 30 seconds or reports an error. Packets are counted by reading the file through, not taken from
// its header.
QJsonObject probe(const QString& file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
            QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), file});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

class VtrMovieTest : public testing::Test
{
protected:
    // Runs once for the suite. The plug-in directory and the loader are static so that the plug-in
    // stays available to every test until the process ends.
    static void SetUpTestSuite()
    {
        installTestDevice();
        // Only the movie plug-in: the board stays the scripted one.
        namespace fs = std::filesystem;
        static QTemporaryDir pluginDir;
        const fs::path plugin(STM_MOVIE_PLUGIN_FILE);
        // The loader gets a directory holding just this link; pointed at the plug-in's own
        // directory it could pick up others as well.
        fs::create_symlink(plugin, fs::path(pluginDir.path().toStdString()) / plugin.filename());
        static DaxPluginInterface loader(1, pluginDir.path());
        loader.open();
        loader.init();
    }

    // Gives the board one interrupt per poll, since the transport advances on these. The device is
    // looked up each time and may be absent.
    bool pump(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = 20s)
    {
        return waitUntil(
            [&] {
                if (TestDevice* d = TestDevice::current())
                    d->tick();
                return predicate();
            },
            timeout);
    }

    // The mode alone is not enough: a further change may be pending, or the transport may not be
    // ready to process yet.
    bool settledIn(VtrMode::Value mode)
    {
        return pump(
            [&] { return vtr->state().mode() == mode && !vtr->hasPendingModeChange() && vtr->canProcess(); });
    }

    // Declared before vtr and so destroyed after it: the movie's directory outlives the transport
    // that may still have the file open.
    QTemporaryDir dir;
    std::unique_ptr<VtrObject> vtr;
};

TEST_F(VtrMovieTest, RecordingIsAMovieThatPlaysBackFrameExact)
{
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("A001.mov"));
    vtr = std::make_unique<VtrObject>();
    TestDevice* dev = TestDevice::current();
    ASSERT_NE(dev, nullptr);
    int closes = 0;
    // Recording and playback are given the same path, so play() reads back the very file that was
    // just written.
    QObject::connect(vtr.get(), &VtrObject::requestRecordStreamDesc, [&](QVariant& desc) { desc = file; });
    QObject::connect(
        vtr.get(), &VtrObject::requestPlaybackStreamDesc, [&](QVariant& desc, int&) { desc = file; });
    QObject::connect(vtr.get(), &VtrObject::streamIsClosed, [&] { ++closes; });

    // The input has to be known first, because record() is refused while there is none.
    emit dev->inputChanged(0, TestDevice::inputState(hdDesc()));
    vtr->start();
    ASSERT_TRUE(settledIn(VtrMode::StandbyOff));
    const int frames = 50;
    vtr->record();
    ASSERT_TRUE(settledIn(VtrMode::Record));
    dev->capture(frames);
    // Stops only once the board's queue is empty, so that all 50 captured frames belong to the
    // take. Some may still be waiting to be written.
    ASSERT_TRUE(pump([&] { return dev->framesReadable() == 0; }));
    vtr->standbyOff();
    ASSERT_TRUE(settledIn(VtrMode::StandbyOff));
    // Being back in StandbyOff does not prove that the file is finished; ffprobe must wait for the
    // close.
    ASSERT_TRUE(pump([&] { return closes == 1; }));

    const QJsonObject info = probe(file);
    ASSERT_FALSE(info.isEmpty()) << "ffprobe failed on " << file.toStdString();
    int videoPackets = -1;
    int audioPackets = -1;
    qint64 audioSamples = -1;
    QString timecode;
    for (const QJsonValue& value : info.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        // The timecode may be tagged on more than one stream, so each is searched and the last
        // non-empty one counts.
        const QString tc
            = stream.value(QStringLiteral("tags")).toObject().value(QStringLiteral("timecode")).toString();
        if (!tc.isEmpty())
            timecode = tc;
        // ffprobe writes this count as a JSON string, hence the detour through toString();
        // duration_ts below is a number.
        if (type == QLatin1String("video"))
            videoPackets = stream.value(QStringLiteral("nb_read_packets")).toString().toInt();
        if (type == QLatin1String("audio")) {
            audioPackets = stream.value(QStringLiteral("nb_read_packets")).toString().toInt();
            audioSamples = stream.value(QStringLiteral("duration_ts")).toVariant().toLongLong();
        }
    }
    EXPECT_EQ(videoPackets, frames);
    EXPECT_GT(audioPackets, 0);
    // duration_ts counts in the track's time base, taken here as one unit per sample: 50 * 1920 =
    // 96000, two seconds of sound.
    EXPECT_EQ(audioSamples, qint64(frames) * 1920); // all the sound, none lost at the close
    EXPECT_EQ(timecode, QStringLiteral("01:00:00:00"));

    // Back through the transport: every frame, in order, then the last one held.
    vtr->play();
    // Speed 0 marks the end of the clip. More than 50 pictures means that the last one has been
    // shown again.
    ASSERT_TRUE(pump([&] { return vtr->state().speed() == 0.0 && dev->played.size() > frames; }));
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(pictureNumber(dev->played.at(i)), i) << "played frame " << i;
    // The first picture has to bring back the timecode it was recorded with, not just the right
    // image.
    EXPECT_EQ(dev->played.at(0).meta().valueFor(DaxIdTimecode).value<DaxTimecode>().toString(),
        QStringLiteral("01:00:00:00"));

    // The shutdown needs further interrupts to complete, so it is pumped to its end before the
    // object is destroyed.
    vtr->shutdown();
    ASSERT_TRUE(pump([&] { return vtr->isShutdownComplete(); }));
    vtr.reset();
}

} // namespace
