// The recorder end to end: mox with vdev.tavin on the simulated board and stm.movie records from the
// board's 1080i 29.97 input through the configuration service; the movie is checked with ffprobe and
// ffmpeg, playback through the board's play log, and a restart after SIGKILL.
#include "moxsystemtest.h"
#include "recordertestsupport.h"

#include "grv4sim.h"
#include "mirex/shmstring.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int kRingSize = 16;  // the scenario's ProRes ring: a picture's bar code is its board frame % 16

// Lets the event loop run for a while (mox's output is collected meanwhile).
void pause(std::chrono::milliseconds time)
{
    recordertest::waitUntil([] { return false; }, time);
}

QJsonObject probe(const QString& movie)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"), QStringLiteral("-show_streams"),
            QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), movie});
    if (!ffprobe.waitForFinished(60000))
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

QList<QJsonObject> streamsOf(const QJsonObject& probe, const QString& type)
{
    QList<QJsonObject> found;
    for (const QJsonValue& stream : probe.value(QStringLiteral("streams")).toArray())
        if (stream.toObject().value(QStringLiteral("codec_type")).toString() == type)
            found << stream.toObject();
    return found;
}

// The interlace mode in the frame header of the movie's first picture (0 progressive, 1 top field first,
// 2 bottom field first), -1 when it cannot be read.
int firstPictureInterlace(const QString& movie)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
            movie, QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-frames:v"),
            QStringLiteral("1"), QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
            QStringLiteral("data"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(60000))
        return -1;
    const QByteArray picture = ffmpeg.readAllStandardOutput();
    if (picture.size() < 21 || picture.mid(4, 4) != "icpf")
        return -1;
    return (quint8(picture[20]) >> 2) & 3;
}

// Runs ffmpeg with the arguments and hands its raw output over in pieces of `piece` bytes.
bool ffmpegPieces(const QStringList& arguments, qint64 piece, const std::function<void(const QByteArray&)>& take)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList {QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                               QStringLiteral("error")} + arguments);
    if (!ffmpeg.waitForStarted(5000))
        return false;
    QByteArray buffer;
    const auto drain = [&] {
        buffer += ffmpeg.readAllStandardOutput();
        while (buffer.size() >= piece) {
            take(buffer.left(piece));
            buffer.remove(0, piece);
        }
    };
    while (ffmpeg.state() != QProcess::NotRunning) {
        ffmpeg.waitForReadyRead(1000);
        drain();
    }
    drain();
    return ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0 && buffer.isEmpty();
}

// The bar code of every picture of the movie, in order (read from a quarter-size picture: the cells
// are 56 pixels wide at full size).
QList<qint64> barCodes(const QString& movie)
{
    constexpr int width = 480;
    constexpr int height = 270;
    QList<qint64> codes;
    const bool ok = ffmpegPieces({QStringLiteral("-i"), movie, QStringLiteral("-map"), QStringLiteral("0:v:0"),
                                     QStringLiteral("-vf"), QStringLiteral("scale=%1:%2").arg(width).arg(height),
                                     QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                                     QStringLiteral("gray"), QStringLiteral("-")},
        qint64(width) * height, [&](const QByteArray& picture) {
            codes << grv4sim::readBarCodeGray(
                reinterpret_cast<const uint8_t*>(picture.constData()), unsigned(width), unsigned(height), unsigned(width));
        });
    if (!ok)
        codes << -2;
    return codes;
}

// Sample counters of the audio tracks: the board's 32-bit samples carry a running 24-bit count above the
// channel number, and the movie keeps their top 24 bits. Per track the count of every sample; empty
// when ffmpeg fails. One pass over the movie writes every track to a file of its own in `dir`.
QList<QList<qint64>> sampleCounts(const QString& movie, int tracks, const QString& dir)
{
    QStringList arguments {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-i"), movie};
    for (int track = 0; track < tracks; ++track)
        arguments << QStringLiteral("-map") << QStringLiteral("0:a:%1").arg(track) << QStringLiteral("-f")
                  << QStringLiteral("s32le") << QStringLiteral("%1/track%2.raw").arg(dir).arg(track);
    if (QProcess::execute(QStringLiteral("ffmpeg"), arguments) != 0)
        return {};
    QList<QList<qint64>> counts;
    for (int track = 0; track < tracks; ++track) {
        QFile file(QStringLiteral("%1/track%2.raw").arg(dir).arg(track));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        QList<qint64>& samples = counts.emplace_back();
        samples.reserve(bytes.size() / 4);
        for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4) {
            quint32 sample = 0;
            std::memcpy(&sample, bytes.constData() + at, 4);
            samples << (sample >> 8);
        }
    }
    return counts;
}

// Positions where a sequence does not step by one (modulo `modulus`).
QList<int> breaks(const QList<qint64>& values, qint64 modulus)
{
    QList<int> at;
    for (int i = 1; i < values.size(); ++i)
        if (values.at(i) != (values.at(i - 1) + 1) % modulus)
            at << i;
    return at;
}

int timecodeFrames(const QString& text, int fps)
{
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[:;.]")));
    if (parts.size() != 4)
        return -1;
    return ((parts[0].toInt() * 60 + parts[1].toInt()) * 60 + parts[2].toInt()) * fps + parts[3].toInt();
}

// The frame numbers the board's ProRes decoder played out, in order, from its play log; `mismatched`
// counts the frames whose header did not agree with the decoder's format (scan or raster).
QList<qint64> decoderPlayed(const QString& playLog, int* mismatched = nullptr)
{
    QList<qint64> frames;
    QFile file(playLog);
    if (!file.open(QIODevice::ReadOnly))
        return frames;
    static const QRegularExpression line(
        QStringLiteral("^ProResDecoderTrack tick \\d+ buffer \\d+ frame (-?\\d+) .* matches ([01])$"));
    if (mismatched)
        *mismatched = 0;
    for (const QByteArray& text : file.readAll().split('\n'))
        if (const QRegularExpressionMatch m = line.match(QString::fromLatin1(text)); m.hasMatch()) {
            frames << m.captured(1).toLongLong();
            if (mismatched && m.captured(2) == QLatin1String("0"))
                ++*mismatched;
        }
    return frames;
}

// Scan of the first pictures as the ProRes decoder reads them from their frame headers: how many are
// interlaced with the top field first.
int topFieldFirstPictures(const QString& movie, int pictures)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
            QStringLiteral("v:0"), QStringLiteral("-read_intervals"), QStringLiteral("%+#%1").arg(pictures),
            QStringLiteral("-show_entries"), QStringLiteral("frame=interlaced_frame,top_field_first"),
            QStringLiteral("-of"), QStringLiteral("csv=p=0"), movie});
    if (!ffprobe.waitForFinished(60000))
        return -1;
    return int(QString::fromLatin1(ffprobe.readAllStandardOutput())
                   .split(QLatin1Char('\n'))
                   .count(QStringLiteral("1,1")));
}

class MoxEndToEnd : public MoxSystemTest
{
protected:

    // A movie that is not among `before` and has frames in it (the writer stages 8 MiB at a time).
    QString newMovie(const QStringList& before)
    {
        for (const QString& movie : system.movies())
            if (!before.contains(movie) && QFileInfo(movie).size() > 0)
                return movie;
        return {};
    }

    // Records for `time` from the first frames written on (the transport's record state comes first;
    // the device may still be setting up for the input) and stops; the new movie.
    QString record(std::chrono::milliseconds time)
    {
        const QStringList before = system.movies();
        EXPECT_TRUE(system.command(eTransportCommand_Record));
        EXPECT_TRUE(system.waitState(eTransportState_Record));
        EXPECT_TRUE(recordertest::waitUntil([&] { return !newMovie(before).isEmpty(); }, 30s));
        pause(time);
        EXPECT_TRUE(system.command(eTransportCommand_Stop));
        EXPECT_TRUE(system.waitState(eTransportState_Stopped));
        QStringList made = system.movies();
        for (const QString& movie : before)
            made.removeAll(movie);
        EXPECT_EQ(made.size(), 1) << made.join(QLatin1Char(' ')).toStdString();
        return made.value(0);
    }
};

TEST_F(MoxEndToEnd, RecordsThreeSecondsOf1080i2997AndPlaysThemBackInOrder)
{
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    // The clip cache under this system's own name, not the appliance's "NewCache".
    EXPECT_TRUE(QFile::exists(QStringLiteral("/dev/shm/%1NewCacheSharedClipCache_shm").arg(system.shmPrefix())));
    ASSERT_TRUE(system.set(eParamID_TimecodeSource, 1));  // RP 188 of the input
    // Three seconds hold several turns of the picture ring, several stages of the writer and a whole
    // play-back; the time the recording and its play-back take is what this test's time is made of.
    const QString movie = record(3s);
    ASSERT_FALSE(movie.isEmpty());

    const QJsonObject info = probe(movie);
    const QList<QJsonObject> video = streamsOf(info, QStringLiteral("video"));
    ASSERT_EQ(video.size(), 1) << QJsonDocument(info).toJson().toStdString();
    const QJsonObject& v = video.first();
    EXPECT_EQ(v.value(QStringLiteral("codec_name")).toString(), QStringLiteral("prores"));
    EXPECT_EQ(v.value(QStringLiteral("width")).toInt(), 1920);
    EXPECT_EQ(v.value(QStringLiteral("height")).toInt(), 1080);
    // The board codes 1080i top field first, and the movie says so as ffmpeg says it of its own woven
    // top-first ProRes ("tb", 'fiel' 9).
    EXPECT_EQ(firstPictureInterlace(movie), 1);
    EXPECT_EQ(v.value(QStringLiteral("field_order")).toString(), QStringLiteral("tb"));
    EXPECT_EQ(v.value(QStringLiteral("r_frame_rate")).toString(), QStringLiteral("30000/1001"));
    const int frames = v.value(QStringLiteral("nb_read_packets")).toString().toInt();
    // About three seconds after the first stage was written: the file can be begun a little before its
    // first picture is captured, and a loaded machine takes its time over the record and stop commands.
    EXPECT_GT(frames, 85);
    EXPECT_LT(frames, 210);

    // Every picture in order: its bar code is the board frame it was captured at, modulo the ring.
    const QList<qint64> codes = barCodes(movie);
    ASSERT_EQ(codes.size(), frames);
    EXPECT_FALSE(codes.contains(-1)) << "unreadable bar code";
    EXPECT_EQ(breaks(codes, kRingSize), QList<int> {});

    // The start timecode is the input's (RP 188 from 01:00:00:00 at board frame 0) at the first picture.
    const QString timecode = v.value(QStringLiteral("tags")).toObject().value(QStringLiteral("timecode")).toString();
    const int tcFrames = timecodeFrames(timecode, 30) - timecodeFrames(QStringLiteral("01:00:00:00"), 30);
    ASSERT_GE(tcFrames, 0) << timecode.toStdString();
    EXPECT_EQ(tcFrames % kRingSize, codes.value(0)) << timecode.toStdString();

    // The pictures are coded interlaced, top field first, as the input is.
    EXPECT_EQ(topFieldFirstPictures(movie, 30), 30);

    // Eight audio tracks, each as long as the video, each sample counter running without a break.
    const QList<QJsonObject> audio = streamsOf(info, QStringLiteral("audio"));
    ASSERT_EQ(audio.size(), 8);
    const qint64 videoSamples = qint64(frames) * 48000 * 1001 / 30000;
    QTemporaryDir raw;
    const QList<QList<qint64>> counts = sampleCounts(movie, int(audio.size()), raw.path());
    ASSERT_EQ(counts.size(), audio.size());
    for (int track = 0; track < audio.size(); ++track) {
        SCOPED_TRACE(track);
        EXPECT_EQ(audio[track].value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
        EXPECT_LE(std::abs(counts[track].size() - videoSamples), 1)
            << counts[track].size() << " samples, video " << videoSamples;
        EXPECT_EQ(breaks(counts[track], 1 << 24), QList<int> {});
        // Sound and pictures on one clock: the first sample is the first of the first picture's board
        // frame (frame n starts at the 29.97 cadence's sum over the frames before it).
        ASSERT_FALSE(counts[track].isEmpty());
        EXPECT_EQ(counts[track].first(),
            qint64(grv4sim::frameSampleStart(uint64_t(tcFrames), 30000, 1001) & 0xFFFFFF))
            << "first picture at board frame " << tcFrames;
    }

    // Play the clip back to its end, where the transport pauses on the last picture: the board's
    // decoder played every recorded picture once, in order, then holds the last one.
    const qsizetype playedBefore = decoderPlayed(system.playLog()).size();
    ASSERT_TRUE(system.command(eTransportCommand_Play));
    ASSERT_TRUE(system.waitState(eTransportState_Play));
    ASSERT_TRUE(system.waitState(eTransportState_Paused, 30s));
    // The transport pauses when the stream is read to its end; the board plays what it holds a little later.
    QList<qint64> played;
    int mismatched = 0;
    EXPECT_TRUE(recordertest::waitUntil(
        [&] {
            played = decoderPlayed(system.playLog(), &mismatched).mid(playedBefore);
            return played.size() > codes.size();
        },
        10s));
    EXPECT_EQ(mismatched, 0) << "frames whose header does not match the decoder's 1080i format";
    ASSERT_GE(played.size(), codes.size());
    EXPECT_EQ(played.first(codes.size()), codes);
    for (qsizetype i = codes.size(); i < played.size(); ++i)
        ASSERT_EQ(played.at(i), codes.last()) << "after the end, at " << i;

    EXPECT_EQ(system.shutdown(), 0);
    // The board's reference is locked; before its detector has looked, it is unknown, not missing.
    EXPECT_FALSE(system.moxLog().contains(QStringLiteral("AlarmGenlockMissing")));
}

TEST_F(MoxEndToEnd, KilledWhileRecordingStartsAgainAndRecords)
{
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    ASSERT_TRUE(system.command(eTransportCommand_Record));
    ASSERT_TRUE(system.waitState(eTransportState_Record));
    ASSERT_TRUE(recordertest::waitUntil([&] { return !newMovie({}).isEmpty(); }, 30s));
    pause(3s);
    system.killMox();
    const QStringList interrupted = system.movies();
    ASSERT_EQ(interrupted.size(), 1);
    const qint64 size = QFileInfo(interrupted.first()).size();
    EXPECT_GT(size, 20'000'000);  // some 100 frames of ProRes 422

    // The next start gives the interrupted movie its index again (never more than the bytes it had); the
    // next recording takes the next take, also when the take is set back to the interrupted movie's (a
    // parameter reset).
    ASSERT_TRUE(system.set(eParamID_TakeNumber, 1));
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    const QString movie = record(3s);
    ASSERT_FALSE(movie.isEmpty());
    EXPECT_FALSE(interrupted.contains(movie));
    EXPECT_LE(QFileInfo(interrupted.first()).size(), size);
    EXPECT_EQ(streamsOf(probe(interrupted.first()), QStringLiteral("video")).size(), 1);
    const QList<QJsonObject> video = streamsOf(probe(movie), QStringLiteral("video"));
    ASSERT_EQ(video.size(), 1);
    EXPECT_GT(video.first().value(QStringLiteral("nb_read_packets")).toString().toInt(), 60);
    EXPECT_EQ(system.shutdown(), 0);
}

// The panel shows the board's timecode generator, which follows the played frames in playback and the
// input while recording: a playback in between must not leave it behind the input, so that what is shown
// while recording is what the movie records, the input's timecode.
TEST_F(MoxEndToEnd, TimecodeShownWhileRecordingAfterAPlaybackIsTheRecordedOne)
{
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    ASSERT_TRUE(system.set(eParamID_TimecodeSource, 1)); // RP 188 of the input
    const std::string prefix = "/" + system.shmPrefix().toStdString();
    ShmString shown((prefix + "mox_currentTimecode").c_str());
    ShmString input((prefix + "mox_inputTimecode").c_str());
    const auto read = [](ShmString& string) {
        char text[64] = {};
        return string.get(text, sizeof(text)) < 0 ? -1 : timecodeFrames(QString::fromLatin1(text), 30);
    };
    // A command that comes while the last mode change is pending is refused: it is given again.
    const auto enter = [&](unsigned command, unsigned state) {
        return recordertest::waitUntil(
            [&] { return system.command(command) && system.waitState(state, 2s); }, 30s);
    };

    // Played to its end, the clip pauses on its last picture, whose timecode is shown.
    const QString first = record(2s);
    ASSERT_FALSE(first.isEmpty());
    const QList<QJsonObject> played = streamsOf(probe(first), QStringLiteral("video"));
    ASSERT_EQ(played.size(), 1);
    const int lastPlayed = timecodeFrames(played.first()
                                              .value(QStringLiteral("tags"))
                                              .toObject()
                                              .value(QStringLiteral("timecode"))
                                              .toString(),
                               30)
        + played.first().value(QStringLiteral("nb_read_packets")).toString().toInt() - 1;
    ASSERT_TRUE(enter(eTransportCommand_Play, eTransportState_Play));
    ASSERT_TRUE(system.waitState(eTransportState_Paused, 30s));
    EXPECT_TRUE(recordertest::waitUntil([&] { return read(shown) == lastPlayed; }, 10s))
        << "shown " << read(shown) << ", last picture " << lastPlayed;
    ASSERT_TRUE(system.command(eTransportCommand_Stop));
    ASSERT_TRUE(system.waitState(eTransportState_Stopped));

    // Record again, reading the shown (generator) and the input timecode as the panel does.
    const QStringList before = system.movies();
    ASSERT_TRUE(enter(eTransportCommand_Record, eTransportState_Record));
    ASSERT_TRUE(recordertest::waitUntil([&] { return !newMovie(before).isEmpty(); }, 30s));
    QList<int> seen;
    for (int i = 0; i < 8; ++i) {
        pause(250ms);
        // Both come from one frame interrupt: the input read between two reads of the shown one lies
        // between them, give or take the frame in flight, however long this thread waits between reads.
        const int generator = read(shown);
        const int source = read(input);
        const int after = read(shown);
        EXPECT_TRUE(source >= generator - 1 && source <= after + 1)
            << "shown " << generator << " and " << after << ", input " << source;
        seen << generator;
    }
    ASSERT_TRUE(system.command(eTransportCommand_Stop));
    ASSERT_TRUE(system.waitState(eTransportState_Stopped));
    const QString movie = newMovie(before);
    ASSERT_FALSE(movie.isEmpty());

    // The movie starts with the input's timecode at its first picture (RP 188 from 01:00:00:00 at board
    // frame 0), and what was shown while recording lies within the recorded frames' timecodes, give or
    // take the frames still on their way from the board when Stop came.
    const QList<QJsonObject> video = streamsOf(probe(movie), QStringLiteral("video"));
    ASSERT_EQ(video.size(), 1);
    const int frames = video.first().value(QStringLiteral("nb_read_packets")).toString().toInt();
    const QString timecode
        = video.first().value(QStringLiteral("tags")).toObject().value(QStringLiteral("timecode")).toString();
    const int start = timecodeFrames(timecode, 30);
    const QList<qint64> codes = barCodes(movie);
    ASSERT_FALSE(codes.isEmpty());
    EXPECT_EQ((start - timecodeFrames(QStringLiteral("01:00:00:00"), 30)) % kRingSize, codes.first())
        << timecode.toStdString();
    for (const int generator : seen) {
        EXPECT_GE(generator, start) << timecode.toStdString();
        EXPECT_LT(generator, start + frames + 60) << timecode.toStdString();
    }
    EXPECT_EQ(system.shutdown(), 0);
}

// Until the first played picture is out the board's generator still holds the input's timecode: from Play
// to the clip's paused end the shown timecode is the clip's (or the one shown before), never the input's.
TEST_F(MoxEndToEnd, PlayNeverShowsTheInputTimecode)
{
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    ASSERT_TRUE(system.set(eParamID_TimecodeSource, 1)); // RP 188 of the input
    const std::string prefix = "/" + system.shmPrefix().toStdString();
    const QString clip = record(1s);
    ASSERT_FALSE(clip.isEmpty());
    const QList<QJsonObject> video = streamsOf(probe(clip), QStringLiteral("video"));
    ASSERT_EQ(video.size(), 1);
    const int first = timecodeFrames(
        video.first().value(QStringLiteral("tags")).toObject().value(QStringLiteral("timecode")).toString(),
        30);
    const int last = first + video.first().value(QStringLiteral("nb_read_packets")).toString().toInt() - 1;
    // The input runs on to well past the clip (the shown value may lie a few frames past it: the frames
    // in flight when Stop came).
    ShmString input((prefix + "mox_inputTimecode").c_str());
    const auto readInput = [&] {
        char text[64] = {};
        return input.get(text, sizeof(text)) < 0 ? -1 : timecodeFrames(QString::fromLatin1(text), 30);
    };
    ASSERT_TRUE(recordertest::waitUntil([&] { return readInput() > last + 90; }, 30s));

    // Every value shown, read as often as the panel could.
    std::atomic<bool> reading {true};
    std::mutex lock;
    std::set<int> shown;
    std::thread reader([&] {
        ShmString string((prefix + "mox_currentTimecode").c_str());
        while (reading) {
            char text[64] = {};
            if (string.get(text, sizeof(text)) >= 0) {
                const int frames = timecodeFrames(QString::fromLatin1(text), 30);
                std::lock_guard guard(lock);
                shown.insert(frames);
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    const bool played
        = recordertest::waitUntil(
              [&] {
                  return system.command(eTransportCommand_Play) && system.waitState(eTransportState_Play, 2s);
              },
              30s)
        && system.waitState(eTransportState_Paused, 30s)
        && recordertest::waitUntil(
            [&] {
                std::lock_guard guard(lock);
                return shown.count(last) != 0;
            },
            10s);
    reading = false;
    reader.join();
    EXPECT_TRUE(played);
    ASSERT_FALSE(shown.empty());
    EXPECT_GE(*shown.begin(), first);
    EXPECT_LT(*shown.rbegin(), last + 60) << "clip " << first << ".." << last;
    EXPECT_EQ(system.shutdown(), 0);
}

// On the generator's own count (the internal source, preset to hour 10) the movie records what the panel
// shows, not the input's RP 188 (hour 1).
TEST_F(MoxEndToEnd, MovieRecordedOnTheInternalSourceCarriesTheGeneratorShown)
{
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    ASSERT_TRUE(system.set(eParamID_TimecodeSource, 0));
    ASSERT_TRUE(system.set(eParamID_TimecodePreset, 10));
    ShmString shown(("/" + system.shmPrefix().toStdString() + "mox_currentTimecode").c_str());
    const QStringList before = system.movies();
    ASSERT_TRUE(system.command(eTransportCommand_Record));
    ASSERT_TRUE(system.waitState(eTransportState_Record));
    ASSERT_TRUE(recordertest::waitUntil([&] { return !newMovie(before).isEmpty(); }, 30s));
    QList<int> seen;
    for (int i = 0; i < 6; ++i) {
        pause(250ms);
        char text[64] = {};
        ASSERT_GE(shown.get(text, sizeof(text)), 0);
        seen << timecodeFrames(QString::fromLatin1(text), 30);
    }
    ASSERT_TRUE(system.command(eTransportCommand_Stop));
    ASSERT_TRUE(system.waitState(eTransportState_Stopped));

    const QList<QJsonObject> video = streamsOf(probe(newMovie(before)), QStringLiteral("video"));
    ASSERT_EQ(video.size(), 1);
    const int frames = video.first().value(QStringLiteral("nb_read_packets")).toString().toInt();
    const QString timecode
        = video.first().value(QStringLiteral("tags")).toObject().value(QStringLiteral("timecode")).toString();
    const int start = timecodeFrames(timecode, 30);
    EXPECT_TRUE(timecode.startsWith(QStringLiteral("10:00:"))) << timecode.toStdString();
    for (const int generator : seen) {
        EXPECT_GE(generator, start) << timecode.toStdString();
        EXPECT_LT(generator, start + frames + 60) << timecode.toStdString();
    }
    EXPECT_EQ(system.shutdown(), 0);
}

// On the internal source the generator runs only while recording: each take starts at the label after the
// last frame of the take before it, so that no two takes share a timecode.
TEST_F(MoxEndToEnd, ConsecutiveTakesOnTheInternalSourceFollowOnWithoutSharingATimecode)
{
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    ASSERT_TRUE(system.set(eParamID_TimecodeSource, 0));
    ASSERT_TRUE(system.set(eParamID_TimecodePreset, 1));
    int next = -1;
    for (int take = 0; take < 4; ++take) {
        SCOPED_TRACE(take);
        const QString movie = record(1500ms);
        ASSERT_FALSE(movie.isEmpty());
        const QList<QJsonObject> video = streamsOf(probe(movie), QStringLiteral("video"));
        ASSERT_EQ(video.size(), 1);
        const int frames = video.first().value(QStringLiteral("nb_read_packets")).toString().toInt();
        const QString timecode = video.first()
                                     .value(QStringLiteral("tags"))
                                     .toObject()
                                     .value(QStringLiteral("timecode"))
                                     .toString();
        const int start = timecodeFrames(timecode, 30);
        if (take == 0)
            EXPECT_EQ(timecode, QStringLiteral("01:00:00:00"));
        else
            EXPECT_EQ(start, next) << timecode.toStdString();
        ASSERT_GT(frames, 0);
        next = start + frames;
    }
    EXPECT_EQ(system.shutdown(), 0);
}

} // namespace
