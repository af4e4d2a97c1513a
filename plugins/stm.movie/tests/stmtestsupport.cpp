/*
 * Builds the inputs for the movie engine's tests and checks what comes out. Descriptors and raw
 * bytes are assembled into frames, a whole recording is composed from them together with the
 * pictures and sound the finished movie must hold, and the checker compares that expectation with
 * what ffprobe and ffmpeg read back. Process-wide set-up runs once however many tests ask for it,
 * and log capture does it first. The engine writes its log and answers asynchronously, so the log
 * reader polls a file and the waiting helper runs the Qt event loop.
 */
#include "stmtestsupport.h"

#include "dax.h"
#include "daxlog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <chrono>
#include <cstring>
#include <thread>

namespace stmtest {

void initFramework()
{
    // This guard is separate from the one in initFrameworkWithPlugins, so a test that began with
    // the small set-up can still load the plug-ins later, and the application object is made once
    // in either order.
    static bool done = false;
    if (done)
        return;
    done = true;
    // The application object refers to these for as long as it lives, and it is not deleted, so
    // they are static.
    static int argc = 1;
    static char name[] = "stm_movie_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    DaxId::registerBuiltins();
}

void initFrameworkWithPlugins()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    initFramework();
    Dax::init(0);
}

// The path is made from _dir, which is declared before _path and so is constructed first.
LogCapture::LogCapture()
    : _path(_dir.file("test.log"))
{
    initFramework();
    daxLogOpenFile(QString::fromStdString(_path));
    // The log's thread makes the file later: wait for it, or a short test's directory could be removed
    // while the file is being made, and would stay behind with it.
    for (int attempt = 0; attempt < 30000 && !QFile::exists(QString::fromStdString(_path)); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The log keeps writing into the removed file until the next capture opens another.
LogCapture::~LogCapture() = default;

QString LogCapture::text()
{
    // The number makes this call's marker new to the file, so a marker left by an earlier call
    // cannot end the wait too soon.
    const QString marker = QStringLiteral("log-sync-marker-%1").arg(++_marker);
    daxLogOutput(DaxLogCritical, "test", __LINE__, "%s\n", qPrintable(marker));
    QString content;
    // Up to 500 tries 10 ms apart give the log about five seconds. If the marker does not turn up,
    // the text last read is returned and the caller's own expectation fails.
    for (int i = 0; i < 500; ++i) {
        QFile file(QString::fromStdString(_path));
        if (file.open(QIODevice::ReadOnly))
            content = QString::fromLocal8Bit(file.readAll());
        if (content.contains(marker))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return content;
}

DaxImageDesc imageDesc(int type, int width, int height, int num, int den, int scan, int dominance)
{
    DaxImageDesc d;
    d.setDataType(DaxId(type));
    d.setSize(width, height);
    d.setFrameRate(num, den);
    d.setScanMode(DaxImageDesc::ScanMode(scan));
    d.setFieldDominance(DaxImageDesc::FieldDominance(dominance));
    return d;
}

DaxAudioDesc pcmDesc(int type, int chans, int rate, const DaxVideoRate& fps)
{
    DaxAudioDesc d;
    d.setDataType(DaxId(type));
    d.setChans(chans);
    d.setSampleRate(DaxRational(rate, 1));
    d.setFrameRate(fps);
    return d;
}

DaxStreamInfo writeInfo(const DaxImageDesc& image, const DaxAudioDesc& audio, const QString& reel)
{
    DaxStreamInfo info;
    info.vids() += image;
    // An invalid sound description, such as a default DaxAudioDesc, leaves the list empty and so
    // describes a movie without sound.
    if (audio.isValid())
        info.auds() += audio;
    info.setReelName(reel);
    info.setEffectiveFrameRate(image.frameRate());
    return info;
}

DaxFrame pictureFrame(const Bytes& picture, std::size_t spare)
{
    DaxBuffer buffer(picture.size() + spare, 4096);
    std::memcpy(buffer.buffer(), picture.data(), picture.size());
    // The size is set to the picture alone, leaving the spare bytes as capacity. A 30000-byte
    // picture with the default spare asks for 34096 bytes but reports 30000, so pictureBytes
    // returns exactly what was put in.
    buffer.setSize(picture.size());
    DaxImage image(0);
    image.planes().append(buffer);
    DaxFrame frame;
    frame.vids().append(image);
    return frame;
}

void addAudio(DaxFrame& frame, const DaxAudioDesc& desc, const Bytes& interleaved, int samples)
{
    DaxAudio audio(0);
    audio.setDesc(desc);
    audio.setSamples(samples);
    // The buffer is made after the description and sample count are set. The copy stops at the
    // shorter of the two sizes, so a short input cannot be read past its end; the block is
    // appended even if there is no buffer.
    if (audio.initBuffer()) {
        std::memcpy(audio.buffer().buffer(), interleaved.data(),
            std::min<std::size_t>(interleaved.size(), audio.buffer().size()));
    }
    frame.auds().append(audio);
}

void addTimecode(DaxFrame& frame, const DaxTimecode& tc, int id)
{
    frame.meta().insert(DaxId(id), QVariant::fromValue(tc));
}

void addFlag(DaxFrame& frame, int id)
{
    frame.meta().insert(DaxId(id), QVariant(true));
}

Bytes pictureBytes(const DaxFrame& frame)
{
    const DaxBuffer b = frame.vids().value(0).planes().value(0);
    const auto* p = static_cast<const std::uint8_t*>(b.buffer());
    // A frame without picture memory gives empty bytes, so two such frames compare equal; a test
    // that compares frames needs another check that pictures are there at all.
    return p ? Bytes(p, p + b.size()) : Bytes();
}

Bytes audioBytes(const DaxFrame& frame)
{
    const DaxBuffer b = frame.auds().value(0).buffer();
    const auto* p = static_cast<const std::uint8_t*>(b.buffer());
    return p ? Bytes(p, p + b.size()) : Bytes();
}

Bytes samplesFor(int channels, int bytes, quint64 first, int count)
{
    Bytes out(std::size_t(count) * channels * bytes);
    std::size_t k = 0;
    for (int s = 0; s < count; ++s) {
        for (int c = 0; c < channels; ++c) {
            // The value depends on the absolute sample number and the channel, so blocks made one
            // after another join without a seam and a shifted or swapped channel shows up. Sample
            // 0 of channel 1 is 0x9E3779B9, stored low byte first as B9 79 37 when three bytes are
            // asked for.
            quint32 v
                = quint32((first + s) * 2654435761u) ^ quint32(c * 0x9E3779B9u) ^ quint32((first + s) >> 5);
            for (int b = 0; b < bytes; ++b, v >>= 8)
                out[k++] = std::uint8_t(v);
        }
    }
    return out;
}

Recording makeRecording(const std::string& dir, int pictures)
{
    Recording rec;
    rec.pictures = movtest::makeProResFrames(dir, 1920, 1080, "30000/1001", pictures, true, 3);
    rec.source = movtest::proResSource(dir);
    const DaxVideoRate fps(30000, 1001);
    const DaxAudioDesc sound = pcmDesc(DaxIdPCM_S24LE, 8, 48000, fps);
    rec.info = writeInfo(imageDesc(DaxIdProRes422HQ, 1920, 1080, 30000, 1001, 1, 1), sound, "A001");
    rec.channels.resize(8);

    int soundFrame = 0;
    // Takes the next sound block and also splits it into the expected mono tracks. Sample 1 of
    // channel 2 starts at byte (1 * 8 + 2) * 3 = 30. Frames that bypass this helper add nothing to
    // the expectation.
    auto withSound = [&](DaxFrame frame) {
        const DaxAudioDesc::SampleBlock block = sound.frameSampleBlock(soundFrame++);
        const Bytes bytes = samplesFor(8, 3, block.firstSample, int(block.count));
        addAudio(frame, sound, bytes, int(block.count));
        for (quint32 s = 0; s < block.count; ++s) {
            for (int c = 0; c < 8; ++c) {
                const auto at = bytes.begin() + std::ptrdiff_t((s * 8 + c) * 3);
                rec.channels[c].insert(rec.channels[c].end(), at, at + 3);
            }
        }
        rec.samples += block.count;
        return frame;
    };
    // Drop-frame counting skips 2 labels in 54 of the hour's 60 minutes: 108000 - 108 = 107892.
    const int start = 107892; // 01:00:00;00
    int label = start;
    auto stamped = [&](DaxFrame frame) {
        addTimecode(frame, DaxTimecode(label++, 30, true));
        return frame;
    };

    // Waited out: no picture, no sound, no timecode taken from them.
    for (int i = 0; i < 2; ++i) {
        // These carry a real picture, earlier timecodes and samples from a distant position, none
        // of it entered in the expectation, so anything taken from them makes the check fail.
        DaxFrame frame = pictureFrame(rec.pictures[0]);
        addFlag(frame, DaxIdInvalidFrame);
        addTimecode(frame, DaxTimecode(start - 2 + i, 30, true));
        addAudio(frame, sound, samplesFor(8, 3, 999999, 1601), 1601);
        rec.frames.push_back(frame);
    }
    for (int i = 0; i < pictures; ++i) {
        // Two frames with the same picture, one per field and the second field first, stand for
        // one stored picture. Both bring sound and use up a timecode, so picture 11 takes labels
        // start + 11 and start + 12, and picture 12 gets start + 13.
        if (i == 11) {
            DaxFrame second = pictureFrame(rec.pictures[i]);
            addFlag(second, DaxIdValidSecondField);
            rec.frames.push_back(withSound(stamped(second)));
            DaxFrame first = pictureFrame(rec.pictures[i]);
            addFlag(first, DaxIdValidFirstField);
            rec.frames.push_back(withSound(stamped(first)));
            continue;
        }
        // The invalid frame reuses picture 3, which would be noticed if it were stored here. Its
        // sound still counts, so the default 32 pictures come with 34 sound blocks. A recording of
        // fewer than 21 pictures has no such frame.
        if (i == 20) {
            DaxFrame invalid = pictureFrame(rec.pictures[3]);
            addFlag(invalid, DaxIdInvalidFrame);
            rec.frames.push_back(withSound(stamped(invalid)));
        }
        rec.frames.push_back(withSound(stamped(pictureFrame(rec.pictures[i]))));
    }
    return rec;
}

void checkRecordedMovie(const std::string& path, const Recording& rec)
{
    const auto kv = movtest::probe(path);
    // A missing key reads as an empty string, which also ends the stream loop below at the first
    // index without a codec type.
    auto field = [&](int stream, const std::string& key) {
        auto it = kv.find("streams.stream." + std::to_string(stream) + "." + key);
        return it == kv.end() ? std::string() : it->second;
    };
    int video = -1;
    std::vector<int> audio;
    // Streams of other types are passed over, so the sound tracks are numbered by their order
    // among the audio streams.
    for (int s = 0; !field(s, "codec_type").empty(); ++s) {
        if (field(s, "codec_type") == "video")
            video = s;
        else if (field(s, "codec_type") == "audio")
            audio.push_back(s);
    }
    ASSERT_GE(video, 0);
    EXPECT_EQ(field(video, "codec_name"), "prores");
    EXPECT_EQ(field(video, "codec_tag_string"), "apch");
    EXPECT_EQ(field(video, "width"), "1920");
    EXPECT_EQ(field(video, "height"), "1080");
    EXPECT_EQ(field(video, "r_frame_rate"), "30000/1001");
    EXPECT_EQ(field(video, "nb_frames"), std::to_string(rec.pictures.size()));
    // Pictures coded top field first, and ffprobe reads the movie's 'fiel' as it reads the one ffmpeg wrote
    // for them itself.
    EXPECT_EQ(rec.pictures[0][20] >> 2 & 3, 1);
    EXPECT_EQ(field(video, "field_order"), movtest::probe(rec.source)["streams.stream.0.field_order"]);
    EXPECT_EQ(field(video, "tags.timecode"), "01:00:00;00");

    ASSERT_EQ(audio.size(), 8u);
    // One ffmpeg run copies the eight tracks to raw files beside the movie, path.a0 to path.a7.
    // The path goes into single quotes and so must not contain one.
    std::string extract = "ffmpeg -v error -y -i '" + path + "'";
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(field(audio[i], "codec_name"), "pcm_s24le") << i;
        EXPECT_EQ(field(audio[i], "channels"), "1") << i;
        EXPECT_EQ(field(audio[i], "sample_rate"), "48000") << i;
        EXPECT_EQ(field(audio[i], "duration_ts"), std::to_string(rec.samples)) << i;
        extract += " -map 0:a:" + std::to_string(i) + " -c copy -f s24le '" + path + ".a" + std::to_string(i)
            + "'";
    }
    ASSERT_EQ(movtest::run(extract), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(movtest::readFile(path + ".a" + std::to_string(i)) == rec.channels[i]) << "track " << i;

    // The stored pictures are ffmpeg's own bytes, and they decode.
    ASSERT_EQ(
        movtest::run("ffmpeg -v error -y -i '" + path + "' -map 0:v -c copy -f rawvideo '" + path + ".v'"),
        0);
    const std::vector<Bytes> stored = movtest::splitProResStream(movtest::readFile(path + ".v"));
    ASSERT_EQ(stored.size(), rec.pictures.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_TRUE(stored[i] == rec.pictures[i]) << "picture " << i;
    // Counts the pictures that decode, which the byte comparison above cannot show.
    EXPECT_EQ(movtest::videoFrameMd5(path).size(), rec.pictures.size());
}

} // namespace stmtest

namespace stmtest {

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        // The predicate is asked once more after the time is up, so a result brought by the last
        // round of events still counts.
        if (timer.elapsed() > timeoutMs)
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace stmtest
