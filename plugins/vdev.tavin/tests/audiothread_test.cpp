// The audio thread on the simulated board: capture continuity, playback length, mute, tone, drift
// correction and the raw dump; and the VBI thread's per-frame reports.
#include "boardfixture.h"

#include "audiothread.h"
#include "vbithread.h"

#include "grv4sequencer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>

#include <cstring>
#include <numeric>

using grv4sim::board;
using tavintest::BoardTest;
using tavintest::SetupSpec;

namespace {

// The thread runs only so that the set-up is current; the test calls the device operations itself.
class AudioProbe : public AudioThread
{
public:
    using AudioThread::AudioThread;
    using AudioThread::deviceRead;
    using AudioThread::deviceWrite;
    // The qualified calls go past the overrides below, which tell the running thread that there is
    // no work, and reach the real checks.
    bool canAccept() { return AudioThread::deviceCanAcceptFrame(); }
    bool hasFrame() { return AudioThread::deviceHasFrameAvailable(); }

    ~AudioProbe() override
    {
        // The thread has to end before this class is torn down, as it can call the overrides while
        // it runs.
        quit();
        wait();
    }

protected:
    bool deviceCanAcceptFrame() override { return false; }
    bool deviceHasFrameAvailable() override { return false; }
};

class AudioTest : public BoardTest
{
protected:
    DaxVideoDeviceSetup setupFor(DaxVideoDeviceSetup::Mode mode, int chans = 16, int format = DaxIdPCM_S32LE)
    {
        SetupSpec spec;
        spec.mode = mode;
        DaxVideoDeviceSetup setup = tavintest::makeSetup(spec);
        DaxAudioDesc audio = setup.audioDesc();
        audio.setChans(chans);
        audio.setDataType(DaxId(format));
        setup.setAudioDesc(audio);
        setup.setAudioSignalGenMode(DaxId()); // the input's sound, not the generator
        return setup;
    }

    // Opens the board for `setup` and starts a probe on it.
    std::unique_ptr<AudioProbe> open(const DaxVideoDeviceSetup& setup)
    {
        // The signal has to be on the input before the board opens. Its 29.97 rate is where the
        // counts of 1601 and 1602 samples in these tests come from.
        grv4sim::SdiInputSignal sdi;
        sdi.present = sdi.valid = true;
        sdi.format = GRV4_VideoFormat_1920x1080i_2997;
        board().setSdiInput(0, sdi);
        // EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT; a failed
        // open is reported and the test goes on.
        EXPECT_TRUE(device.open(0, setup, DaxVideoState()));
        auto probe = std::make_unique<AudioProbe>(&device);
        probe->start(setup);
        return probe;
    }

    // Filled with 0x11 so that the block's own sound can be told from silence and from the tone.
    static DaxAudio block(int samples, int chans = 16, int format = DaxIdPCM_S32LE)
    {
        DaxAudioDesc desc;
        desc.setDataType(DaxId(format));
        desc.setChans(chans);
        desc.setSampleRate(DaxRational(48000, 1));
        DaxAudio audio;
        audio.setDesc(desc);
        audio.setSamples(samples);
        EXPECT_TRUE(audio.initBuffer());
        std::memset(audio.buffer().buffer(), 0x11, audio.requiredBufferBytes());
        return audio;
    }

    static DaxFrame frameWith(const DaxAudio& audio, std::initializer_list<int> flags = {})
    {
        DaxFrame frame;
        if (audio.isValid())
            frame.auds().append(audio);
        for (int id : flags)
            frame.meta().insert(DaxId(id), true);
        return frame;
    }

    // What the play track wants for the coming frame. It varies from frame to frame, so the tests
    // ask again before each write.
    int needed()
    {
        int samples = 0;
        device.audPlaytrk->GetFrameSampleCount(samples);
        return samples;
    }
};

// ---- capture

struct CaptureFormat
{
    const char* name;
    int chans;
    int format;
    // Has to match format, as the test finds its samples with it: 2 for 16 bit, 3 for packed 24
    // bit.
    int bytes;
};

class AudioCapture : public AudioTest, public testing::WithParamInterface<CaptureFormat>
{
};

// Compares the first and last channel of each sample with one running count that is not reset
// between frames, so a lost or repeated sample shows up even at a frame's edge.
TEST_P(AudioCapture, TheSampleCounterIsContinuousOverTenThousandFrames)
{
    const CaptureFormat& f = GetParam();
    auto probe = open(setupFor(DaxVideoDeviceSetup::Capture, f.chans, f.format));
    ASSERT_NE(device.audCapturetrk, nullptr);
    // 29.97: 8008 sample frames every five frames, as 1602 and 1601.
    std::vector<int> counts;
    // Below zero until the first sample sets it from the board's clock; after that it only counts
    // up.
    int64_t next = -1;
    for (int n = 0; n < 10000; ++n) {
        board().tick();
        ASSERT_TRUE(probe->hasFrame());
        DaxFrame frame;
        ASSERT_EQ(probe->deviceRead(frame).value(), 0);
        ASSERT_EQ(frame.auds().size(), 1);
        const DaxAudio& audio = frame.auds().first();
        counts.push_back(audio.samples());
        ASSERT_TRUE(audio.samples() == 1601 || audio.samples() == 1602) << n;
        // Five counts exist from n = 4 on. A frame lasts 1601.6 samples on average, so any five in
        // a row add up to 8008: three of 1602 and two of 1601.
        if (n >= 4) {
            ASSERT_EQ(std::accumulate(counts.end() - 5, counts.end(), 0), 8008) << n;
        }
        const auto* bytes = static_cast<const unsigned char*>(audio.buffer().buffer());
        for (int s = 0; s < audio.samples(); ++s) {
            for (int c : {0, f.chans - 1}) {
                // Interleaved samples: with 8 channels of 3 bytes, sample 2 of channel 7 starts at
                // byte (2 * 8 + 7) * 3 = 69.
                const unsigned char* at = bytes + (s * f.chans + c) * f.bytes;
                // The board's 24-bit running count sits in the top bits of every sample.
                const uint32_t value = f.bytes == 2
                    ? uint32_t(qFromLittleEndian<quint16>(at)) << 8
                    : (uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16);
                // The count is the board's: the frame's sound starts at its frame's place on the clock.
                if (next < 0)
                    next = int64_t(grv4sim::frameSampleStart(board().frameCount(), 30000, 1001));
                // Sixteen-bit sound keeps only the upper bits of the count: 0x012345 arrives as
                // 0x0123, is shifted back to 0x012300 and compared with the count masked the same
                // way. The mask also lets the count wrap at 24 bits.
                const uint32_t expected
                    = f.bytes == 2 ? uint32_t(next & 0xFFFF00) : uint32_t(next & 0xFFFFFF);
                ASSERT_EQ(value, expected) << "frame " << n << " sample " << s << " channel " << c;
            }
            ++next;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioCapture,
    testing::Values(
        CaptureFormat {"Stereo16", 2, DaxIdPCM_S16LE, 2}, CaptureFormat {"Eight24", 8, DaxIdPCM_S24LE, 3}),
    [](const testing::TestParamInfo<CaptureFormat>& info) { return std::string(info.param.name); });

// Two formats run in silence mode, and a float format has to come out silent without being asked
// to. Unsigned 8-bit silence is the middle value 0x80, the others are 0x00.
TEST_F(AudioTest, SilenceModeAndUnservedFormatsDeliverSilenceOfTheBoardsLength)
{
    struct Row
    {
        int format;
        bool silenceMode;
        unsigned char fill;
    };
    for (const Row& row : {Row {DaxIdPCM_S16LE, true, 0x00}, Row {DaxIdPCM_U8, true, 0x80},
             Row {DaxIdPCM_Float32LE, false, 0x00}}) {
        DaxVideoDeviceSetup setup = setupFor(DaxVideoDeviceSetup::Capture, 2, row.format);
        if (row.silenceMode)
            setup.setAudioSignalGenMode(DaxId(DaxIdSilence));
        auto probe = open(setup);
        board().tick();
        DaxFrame frame;
        ASSERT_EQ(probe->deviceRead(frame).value(), 0);
        const DaxAudio& audio = frame.auds().first();
        ASSERT_TRUE(audio.isValid()) << row.format;
        const uint64_t at = board().frameCount(); // the 29.97 cadence of the board frame: 1602 or 1601
        EXPECT_EQ(audio.samples(),
            int(grv4sim::frameSampleStart(at + 1, 30000, 1001) - grv4sim::frameSampleStart(at, 30000, 1001)));
        const auto* bytes = static_cast<const unsigned char*>(audio.buffer().buffer());
        const quint64 size = audio.requiredBufferBytes();
        EXPECT_EQ(quint64(std::count(bytes, bytes + size, row.fill)), size) << row.format;
        // The probe goes before the device is closed, because its thread was given a pointer to
        // the device.
        probe.reset();
        device.close();
    }
    // The log is written by its own thread: wait for the line, not only for the first thread's end.
    QStringList converts;
    for (int i = 0; i < 500 && converts.isEmpty(); ++i) {
        converts = logTexts(QStringLiteral("Audio Thread Ended"))
                       .filter(QRegularExpression("^Convert 160[12] samples to"));
        if (converts.isEmpty())
            QThread::msleep(10);
    }
    // Exactly one conversion line is expected over the three runs together.
    EXPECT_EQ(converts.size(), 1);
}

TEST_F(AudioTest, MissingTracksAreRefused)
{
    auto probe = open(setupFor(DaxVideoDeviceSetup::Capture));
    // Kept so that the device has its own tracks back before the probe and the fixture go.
    GRV4AudioTrack* capture = device.audCapturetrk;
    GRV4AudioTrack* play = device.audPlaytrk;
    device.audCapturetrk = nullptr;
    device.audPlaytrk = nullptr;
    DaxFrame frame;
    EXPECT_EQ(probe->deviceRead(frame).value(), 22);
    EXPECT_EQ(probe->deviceWrite(frame).value(), 22);
    EXPECT_FALSE(probe->hasFrame());
    EXPECT_FALSE(probe->canAccept());
    device.audCapturetrk = capture;
    device.audPlaytrk = play;
    EXPECT_TRUE(logged(QStringLiteral("Missing audio capture track")));
}

TEST_F(AudioTest, RawRouteReportsTheRingSegments)
{
    auto probe = open(setupFor(DaxVideoDeviceSetup::Capture));
    std::vector<quint32> reported;
    // A direct connection runs the lambda inside deviceRead, on the calling thread, so reported is
    // filled when the call returns. The two sizes are added because a block that crosses the end
    // of the ring comes in two parts.
    QObject::connect(
        probe.get(), &AudioThread::AudioDataReadyForDMA, probe.get(),
        [&](quint32 seq, quint32 a1, quint32 s1, quint32, quint32 s2) {
            reported = {seq, a1, s1 + s2};
        },
        Qt::DirectConnection);
    // Set after opening, so the board itself was set up without the raw route and only the audio
    // thread's behaviour changes.
    device.useRawConvert = true;
    board().tick();
    DaxFrame frame;
    probe->deviceRead(frame);
    EXPECT_TRUE(reported.empty()); // no raw video capture track

    GRV4VideoTrack track;
    device.cvtCapturetrk[0] = &track;
    board().tick();
    DaxFrame second;
    probe->deviceRead(second);
    // Cleared before the assertions, which may leave the test early, because track is a local and
    // the device must not keep its address.
    device.cvtCapturetrk[0] = nullptr;
    device.useRawConvert = false;
    ASSERT_EQ(reported.size(), 3u);
    // 16 channels of 4 bytes make 64 bytes per sample, so 1602 samples are 102528 bytes.
    EXPECT_EQ(reported[2], unsigned(second.auds().first().samples()) * 64u);
}

// ---- playback

TEST_F(AudioTest, PlayedLengthFollowsTheBoard)
{
    auto probe = open(setupFor(DaxVideoDeviceSetup::Playback));
    ASSERT_NE(device.audPlaytrk, nullptr);
    struct Row
    {
        const char* name;
        DaxAudio audio;
    };
    // The exact row holds no sound yet, as its length is known only when the board is asked inside
    // the loop. The block of 48001 is one sample over a second at 48 kHz.
    const Row rows[] = {{"no sound", DaxAudio()}, {"too long", block(48001)}, {"exact", DaxAudio()}};
    for (const Row& row : rows) {
        const int want = needed();
        DaxAudio audio = std::string(row.name) == "exact" ? block(want) : row.audio;
        ASSERT_EQ(probe->deviceWrite(frameWith(audio)).value(), 0) << row.name;
        // A frame without sound and one with far too much both come out at the board's length, and
        // neither counts as drift.
        EXPECT_EQ(probe->sampleCount(), want) << row.name;
        EXPECT_EQ(probe->sampleDrift(), 0) << row.name;
        board().tick();
    }
}

TEST_F(AudioTest, DriftIsCorrectedBeyondFiftySamplesAndAtTheEnd)
{
    auto probe = open(setupFor(DaxVideoDeviceSetup::Playback));
    struct Step
    {
        int extra; // samples beyond what the board asks for
        bool endOfStream;
        int driftAfter;
        int playedExtra; // samples beyond the board's count actually sent
    };
    // The steps share one probe, so each starts from the drift the last one left. A drift of 50 is
    // let through; one more makes 51, which is dropped whole, so the frame goes out 1 - 51 = -50
    // against the board. On the other side, -51 is made good with 51 added samples, giving 50. At
    // the end of the stream even 20 or -30 is corrected at once.
    const Step steps[] = {
        {50, false, 50, 50},
        {0, false, 50, 0},
        {1, false, 0, -50},
        {-50, false, -50, -50},
        {-1, false, 0, -1 + 51},
        {20, true, 0, 0},
        {-30, true, 0, 0},
    };
    int i = 0;
    for (const Step& s : steps) {
        const int want = needed();
        ASSERT_EQ(probe
                      ->deviceWrite(frameWith(block(want + s.extra),
                          s.endOfStream ? std::initializer_list<int> {DaxIdEndOfStream}
                                        : std::initializer_list<int> {}))
                      .value(),
            0);
        EXPECT_EQ(probe->sampleDrift(), s.driftAfter) << "step " << i;
        EXPECT_EQ(probe->sampleCount() - want, s.playedExtra) << "step " << i;
        board().tick();
        ++i;
    }
}

TEST_F(AudioTest, ADriftLargerThanTheFrameCarriesOver)
{
    auto probe = open(setupFor(DaxVideoDeviceSetup::Playback));
    board().injectFailure("GetFrameSampleCount", 0); // the board asks for nothing
    ASSERT_EQ(probe->deviceWrite(frameWith(block(40))).value(), 0);
    EXPECT_EQ(probe->sampleDrift(), 40);
    // The first 40 samples were all drift but within the limit. These 30 bring it to 70, and a
    // correction can drop no more than the frame holds: 30 go, nothing is sent and 40 stay for
    // later.
    ASSERT_EQ(probe->deviceWrite(frameWith(block(30))).value(), 0);
    EXPECT_EQ(probe->sampleCount(), 0);
    EXPECT_EQ(probe->sampleDrift(), 40);
    board().clearFailures();
    EXPECT_TRUE(logged(QStringLiteral("Corrected Audio: Dropped 30 samples for 0 in buffer")));
}

// ---- tone, mute and the raw dump

TEST_F(AudioTest, ToneIsA1kHzSineAtHalfScaleThatKeepsItsPhase)
{
    const QString prefix = dir.filePath(QStringLiteral("dump"));
    // The variables are needed only while open builds and starts the probe; they are removed
    // afterwards so that later tests write no dump.
    qputenv("DAX_TAVIN_AUDIO_RAW_FILE", prefix.toUtf8());
    qputenv("DAX_TAVIN_AUDIO_RAW_FILE_MODE", "1");
    auto probe = open(setupFor(DaxVideoDeviceSetup::Playback));
    qunsetenv("DAX_TAVIN_AUDIO_RAW_FILE");
    qunsetenv("DAX_TAVIN_AUDIO_RAW_FILE_MODE");
    EXPECT_EQ(probe->rawFileName(), prefix + QStringLiteral(".0.raw"));

    // Within the play track's 24 buffers: nothing plays them out while the sequencer is stopped.
    int played = 0;
    for (int n = 0; n < 20; ++n) {
        const int want = needed();
        ASSERT_EQ(probe->deviceWrite(frameWith(block(want), {DaxIdToneAudio})).value(), 0) << n;
        played += want;
        board().tick();
    }
    // Mute wins over tone.
    ASSERT_EQ(probe->deviceWrite(frameWith(block(10), {DaxIdToneAudio, DaxIdMuteAudio})).value(), 0);
    // Read back and not taken as 10, since drift correction can lengthen the short block.
    const int muted = probe->sampleCount();
    probe.reset(); // closes the dump

    QFile file(prefix + QStringLiteral(".0.raw"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    ASSERT_EQ(data.size(), qsizetype(played + muted) * 64);
    // Byte 60 is the sixteenth channel of a 64-byte sample. The table holds one period of 48000 /
    // 1000 = 48 samples, and s runs on across frames, so a phase restarted with each frame would
    // fail: neither 1601 nor 1602 is a multiple of 48.
    for (int s = 0; s < played; ++s)
        ASSERT_EQ(qFromLittleEndian<qint32>(data.constData() + s * 64 + 60), AudioThread::tone_1KHz[s % 48])
            << s;
    for (int s = played; s < played + muted; ++s)
        ASSERT_EQ(qFromLittleEndian<qint32>(data.constData() + s * 64), 0);

    // Only the tone is given to sox; the muted tail would disturb the measurement.
    QFile tone(dir.filePath(QStringLiteral("tone.raw")));
    ASSERT_TRUE(tone.open(QIODevice::WriteOnly));
    tone.write(data.left(played * 64));
    tone.close();
    // The file has no header, so sox is told its layout by hand, and remix 1 picks the first
    // channel. stat prints its figures on standard error.
    QProcess sox;
    sox.start(QStringLiteral("sox"),
        {QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"), QStringLiteral("48000"),
            QStringLiteral("-e"), QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("32"),
            QStringLiteral("-c"), QStringLiteral("16"), tone.fileName(), QStringLiteral("-n"),
            QStringLiteral("remix"), QStringLiteral("1"), QStringLiteral("stat")});
    ASSERT_TRUE(sox.waitForFinished(30000)) << "sox is needed";
    const QString stat = QString::fromUtf8(sox.readAllStandardError());
    // Returns -1 when sox prints no such line, which then fails either comparison. The names must
    // match its output exactly, down to the three spaces in the frequency line.
    const auto field = [&](const QString& name) {
        for (const QString& line : stat.split(QLatin1Char('\n')))
            if (line.startsWith(name))
                return line.section(QLatin1Char(':'), 1).trimmed().toDouble();
        return -1.0;
    };
    EXPECT_NEAR(field(QStringLiteral("Rough   frequency")), 1000.0, 10.0) << stat.toStdString();
    EXPECT_NEAR(field(QStringLiteral("Maximum amplitude")), 0.5, 0.001) << stat.toStdString();
}

TEST_F(AudioTest, AThousandDumpFilesFallBackToTheBarePrefix)
{
    const QString prefix = dir.filePath(QStringLiteral("full"));
    // Takes the names from .0.raw to .999.raw, so none of these numbers is free.
    for (int n = 0; n < 1000; ++n) {
        QFile f(QStringLiteral("%1.%2.raw").arg(prefix).arg(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFile bare(prefix);
    ASSERT_TRUE(bare.open(QIODevice::WriteOnly));
    // The old content shows whether the fallback truncates the file, whose size must be 0
    // afterwards.
    bare.write("old");
    bare.close();
    qputenv("DAX_TAVIN_AUDIO_RAW_FILE", prefix.toUtf8());
    AudioThread thread(&device);
    qunsetenv("DAX_TAVIN_AUDIO_RAW_FILE");
    EXPECT_EQ(thread.rawFileName(), prefix);
    EXPECT_EQ(QFileInfo(prefix).size(), 0);
}

// ---- VBI thread

class VbiTest : public BoardTest
{
protected:
    std::vector<DaxVbiInfo> collect(VbiThread& thread, int ticks)
    {
        // The receiver lives in the test's thread, so reports sent from the VBI thread are queued
        // and delivered in processEvents. infos is therefore touched by one thread and needs no
        // lock.
        std::vector<DaxVbiInfo> infos;
        QObject receiver;
        QObject::connect(
            &thread, &VbiThread::vbi, &receiver, [&](const DaxVbiInfo& info) { infos.push_back(info); });
        thread.enable();
        // A tick that comes while the thread is not waiting is missed: tick again until it reports.
        for (int attempt = 0; int(infos.size()) < ticks && attempt < 100; ++attempt) {
            const size_t before = infos.size();
            board().tick();
            // Each tick gets 300 ms to be reported, so 100 attempts without a report end after
            // about 30 seconds with too few infos.
            QDeadlineTimer deadline(300);
            while (infos.size() == before && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        thread.disable();
        // Delivers reports still queued when the thread stopped, so that a surplus one is counted
        // as well.
        QCoreApplication::processEvents();
        return infos;
    }

    // RP188 starts at hour 1 and LTC at hour 2, so the hour in a report tells which source it came
    // from.
    void inputs(bool rp188, bool ltc)
    {
        grv4sim::SdiInputSignal sdi;
        sdi.present = sdi.valid = true;
        sdi.format = GRV4_VideoFormat_1920x1080i_2997;
        board().setSdiInput(0, sdi);
        grv4sim::TimecodeSignal signal;
        signal.present = rp188;
        signal.start = {1, 0, 0, 0};
        board().setRp188(signal);
        signal.present = ltc;
        signal.start = {2, 0, 0, 0};
        board().setLtc(signal);
    }
};

TEST_F(VbiTest, OneReportPerFrameWithTheChosenSource)
{
    struct Row
    {
        int source;
        bool rp188, ltc;
        int hour; // -1: invalid
    };
    // The last row asks for RP188 while only LTC is there: the result must be invalid, not the
    // other source's time.
    for (const Row& r : {Row {DaxIdLTC1, true, true, 2}, Row {DaxIdRP188, true, true, 1},
             Row {DaxIdRP188, false, true, -1}}) {
        inputs(r.rp188, r.ltc);
        VbiThread thread(0);
        thread.setTimecodeSource(DaxId(r.source));
        const std::vector<DaxVbiInfo> infos = collect(thread, 3);
        ASSERT_EQ(infos.size(), 3u) << r.source;
        for (const DaxVbiInfo& info : infos) {
            EXPECT_EQ(info.inputTimecode().isValid(), r.hour >= 0) << r.source;
            if (r.hour >= 0) {
                EXPECT_EQ(info.inputTimecode().hour(), r.hour);
                EXPECT_EQ(info.inputTimecode().fps(), 30);
            }
            // The generator's own time is expected even when the chosen input has none.
            EXPECT_TRUE(info.tcgTimecode().isValid());
        }
    }
}

TEST(VbiRates, RateCodesToTimecodeRates)
{
    // Codes outside 3 to 12 give 0. Neighbouring codes can share a rate, such as 6 and 7 for 30,
    // because timecode counts whole frames.
    const std::pair<int, int> rows[] = {{3, 24}, {4, 24}, {5, 25}, {6, 30}, {7, 30}, {8, 48}, {9, 48},
        {10, 50}, {11, 60}, {12, 60}, {0, 0}, {13, 0}};
    for (const auto& [code, fps] : rows)
        EXPECT_EQ(VbiThread::videoRateToTimecodeRate(code), fps) << code;
}

TEST_F(VbiTest, DisablingANeverEnabledThreadReturnsAtOnce)
{
    // Here disable must not wait for a thread that was never started.
    VbiThread thread(0);
    thread.disable();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_FALSE(thread.isEnabled());
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the tests run, as the VBI tests receive queued reports through
    // processEvents.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
