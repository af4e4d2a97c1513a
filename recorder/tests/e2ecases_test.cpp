// The recorder end to end in the cases around a plain recording: a quad-link 2160p59.94 input, stop and
// record pressed at awkward moments, loss of video and an unplugged cable while recording (the board's
// inputs changed through its control socket), rollover to a second medium and a full medium. Movies are
// checked with ffprobe and by decoding every picture's bar code and every sound sample's counter.
//
// Media that fill up are small tmpfs mounts made by the test: it must run as root (as CI does). The exFAT
// medium is mounted through FUSE on a loop device; without /dev/fuse or the exFAT tools its test is skipped.
#include "moviecheck.h"
#include "moxsystemtest.h"
#include "recordertestsupport.h"

#include "msgschema/alarms.pb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace std::chrono_literals;

namespace {

void pause(std::chrono::milliseconds time)
{
    recordertest::waitUntil([] { return false; }, time);
}

std::string text(const QStringList& list)
{
    return list.join(QLatin1Char(' ')).toStdString();
}

// Frames of a timecode ("01:00:03:15", ";" for drop frame) at a nominal rate, -1 when it does not parse.
int64_t timecodeFrames(const std::string& timecode, int fps)
{
    int h = 0, m = 0, sec = 0, f = 0;
    char a = 0, b = 0, c = 0;
    if (std::sscanf(timecode.c_str(), "%d%c%d%c%d%c%d", &h, &a, &m, &b, &sec, &c, &f) != 7)
        return -1;
    return ((int64_t(h) * 60 + m) * 60 + sec) * fps + f;
}

std::string problemsOf(const moviecheck::Report& report)
{
    std::string out;
    for (const std::string& p : report.problems)
        out += "\n  " + p;
    return out;
}

// A small tmpfs mounted for the life of the object.
class SmallMedium
{
public:
    SmallMedium(const QString& dir, int megabytes, const std::string& more = std::string())
        : _dir(dir)
    {
        QDir().mkpath(dir);
        const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0755" + more;
        _mounted = ::mount("tmpfs", dir.toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        _error = _mounted ? QString() : QStringLiteral("mount tmpfs on %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~SmallMedium()
    {
        if (_mounted)
            ::umount2(_dir.toLocal8Bit().constData(), MNT_DETACH);
    }
    bool mounted() const { return _mounted; }
    QString error() const { return _error; }
    QString path() const { return _dir; }

private:
    QString _dir;
    bool _mounted = false;
    QString _error;
};

// An exFAT medium through FUSE (mkfs.exfat on a loop device, mount.exfat-fuse), mounted for the life of the
// object: a file system without unnamed files, hard links or a rename that refuses to replace. skip()
// says why it could not be made where the machine lacks FUSE or the tools.
class FuseExfatMedium
{
public:
    FuseExfatMedium(const QString& dir, int megabytes)
        : _dir(dir)
        , _image(dir + QStringLiteral(".img"))
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            _skip = QStringLiteral("/dev/fuse: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        const QString mkfs = tool("mkfs.exfat");
        const QString mount = tool("mount.exfat-fuse");
        const QString losetup = tool("losetup");
        if (mkfs.isEmpty() || mount.isEmpty() || losetup.isEmpty()) {
            _skip = QStringLiteral("the exFAT tools are missing (Debian packages exfatprogs, exfat-fuse)");
            return;
        }
        QDir().mkpath(dir);
        QFile image(_image);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(megabytes) << 20)) {
            _error = QStringLiteral("%1: %2").arg(_image, image.errorString());
            return;
        }
        image.close();
        QString out;
        if (!run(mkfs, {_image}, &out)
            || !run(losetup, {QStringLiteral("--find"), QStringLiteral("--show"), _image}, &out))
            return;
        _losetup = losetup;
        _device = out.trimmed();
        _mounted = run(mount, {_device, dir}, &out);
    }
    ~FuseExfatMedium()
    {
        if (_mounted)
            ::umount2(_dir.toLocal8Bit().constData(), MNT_DETACH);
        if (!_device.isEmpty())
            QProcess::execute(_losetup, {QStringLiteral("--detach"), _device});
        QFile::remove(_image);
    }
    QString skip() const { return _skip; }
    bool mounted() const { return _mounted; }
    QString error() const { return _error; }
    QString path() const { return _dir; }

private:
    static QString tool(const char* name)
    {
        const QStringList sbin {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        return !found.isEmpty() ? found : QStandardPaths::findExecutable(QLatin1String(name), sbin);
    }

    bool run(const QString& program, const QStringList& arguments, QString* out)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        *out = QString::fromLocal8Bit(process.readAll());
        if (!ok)
            _error = QStringLiteral("%1 %2: %3").arg(program, arguments.join(QLatin1Char(' ')), *out);
        return ok;
    }

    QString _dir;
    QString _image;
    QString _losetup;
    QString _device;
    bool _mounted = false;
    QString _skip;
    QString _error;
};

class MoxCases : public MoxSystemTest
{
protected:
    explicit MoxCases(QString scenario = MoxSystem::defaultScenario())
        : MoxSystemTest(std::move(scenario))
    {
    }

    // Starts mox; true once the input is seen.
    bool start() { return system.startMox(); }

    // A command to the board inside mox ("input 1 unplug" ...); its answer.
    std::string board(const std::string& command) { return system.board(command); }

    QStringList newMovies(const QStringList& before) const
    {
        QStringList made = system.movies();
        for (const QString& movie : before)
            made.removeAll(movie);
        return made;
    }

    // True once a movie not among `before` has its first pictures on the medium (the writer stages 8 MiB
    // at a time), which a loaded machine delays.
    bool firstPictures(const QStringList& before) const
    {
        return recordertest::waitUntil(
            [&] {
                const QStringList made = newMovies(before);
                return !made.isEmpty() && QFileInfo(made.first()).size() > 0;
            },
            30s);
    }

    // Records for about `time` (from the first pictures on the medium when `fromFirstPictures`) and stops;
    // the one new movie.
    QString record(std::chrono::milliseconds time, bool fromFirstPictures = false)
    {
        const QStringList before = system.movies();
        EXPECT_TRUE(system.command(eTransportCommand_Record));
        EXPECT_TRUE(system.waitState(eTransportState_Record));
        if (fromFirstPictures) {
            EXPECT_TRUE(firstPictures(before));
        }
        pause(time);
        EXPECT_TRUE(system.command(eTransportCommand_Stop));
        EXPECT_TRUE(system.waitState(eTransportState_Stopped));
        const QStringList made = newMovies(before);
        EXPECT_EQ(made.size(), 1) << text(made);
        return made.value(0);
    }

    // The movie opens in ffprobe and passes every check of its pictures and sound.
    // The movie is finished a moment after the transport reports the stop (its stream closes after the
    // cache has drained); true once ffprobe reads it.
    static bool finished(const QString& movie, std::string* error = nullptr)
    {
        std::vector<moviecheck::ProbeStream> streams;
        std::string reason;
        const bool ok = recordertest::waitUntil([&] { return moviecheck::probe(movie.toStdString(), streams, reason); }, 10s);
        if (error)
            *error = reason;
        return ok;
    }

    void expectSound(const QString& movie, int ring = kRing)
    {
        SCOPED_TRACE(movie.toStdString());
        std::string error;
        ASSERT_TRUE(finished(movie, &error)) << error;
        const moviecheck::Report report = moviecheck::check(movie.toStdString(), ring);
        EXPECT_TRUE(report.problems.empty()) << problemsOf(report);
        EXPECT_GT(report.videoFrames, 0);
        EXPECT_EQ(report.audio.size(), 8u);
    }

    // True once the recorder's log holds the text: the log is written behind what the recorder publishes.
    bool logged(const QString& text, std::chrono::milliseconds limit = 10s)
    {
        return recordertest::waitUntil([&] { return system.moxLog().contains(text); }, limit);
    }

    // Why a take ended, as the recorder's log tells it after its first `from` characters: its stop reasons
    // and raised alarms, and how often the device's wait for the board's frame interrupt timed out (an
    // interrupt late).
    std::string whyTheTakeEnded(qsizetype from = 0) const
    {
        QStringList said;
        int late = 0;
        for (const QString& line : system.moxLog().mid(from).split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("WaitForInterrupt failed")))
                ++late;
            else if (line.contains(QStringLiteral("Recording stopped"))
                || line.contains(QStringLiteral("stopping record"))
                || line.contains(QStringLiteral("(Raised)")) || line.contains(QStringLiteral("ollover")))
                said << line;
        }
        return "the recorder's log: "
            + (said.isEmpty() ? std::string("no stop reason")
                              : "\n  " + said.join(QStringLiteral("\n  ")).toStdString())
            + "\n  " + std::to_string(late) + " late frame interrupt(s) (WaitForInterrupt failed)";
    }

    // Next Clip while the last clip of the list is current goes to the first: the clip list offers the
    // medium's first movie (the recorder names the clip it went to). The transport is left cued on it.
    void expectFirstClipListed(const QString& movie)
    {
        const QString line = QStringLiteral("Go to playlist index 0: %1").arg(QFileInfo(movie).fileName());
        ASSERT_TRUE(system.command(eTransportCommand_NextClip));
        EXPECT_TRUE(recordertest::waitUntil([&] { return system.moxLog().contains(line); }, 10s))
            << "the clip list does not offer " << movie.toStdString();
    }

    static constexpr int kRing = 16;  // the 1080i scenario's ProRes ring
};

TEST_F(MoxCases, StopPressedRightAfterRecordLeavesNothingBroken)
{
    ASSERT_TRUE(start()) << system.moxOutput().toStdString();
    const QStringList before = system.movies();
    ASSERT_TRUE(system.command(eTransportCommand_Record));
    ASSERT_TRUE(system.command(eTransportCommand_Stop));
    // Whatever the record got to do before the stop, the transport ends stopped and stays so.
    ASSERT_TRUE(system.waitState(eTransportState_Stopped));
    pause(2s);
    EXPECT_EQ(system.get(eParamID_TransportState), unsigned(eTransportState_Stopped));
    for (const QString& movie : newMovies(before)) {
        std::string error;
        EXPECT_TRUE(finished(movie, &error)) << error;
    }
    const QString movie = record(2s);
    ASSERT_FALSE(movie.isEmpty());
    expectSound(movie);
    EXPECT_EQ(system.shutdown(), 0);
}

// Record pressed right after a change of the encode type, which sets the board up again: Record is shown
// for as long as the movie has pictures, to a frame or two.
TEST_F(MoxCases, RecordRightAfterAnEncodeTypeChangeRecordsWhatIsShown)
{
    ASSERT_TRUE(start()) << system.moxOutput().toStdString();
    const QStringList before = system.movies();
    ASSERT_TRUE(system.set(eParamID_EncodeType, 1)); // ProRes 422 HQ
    ASSERT_TRUE(system.command(eTransportCommand_Record));
    ASSERT_TRUE(system.waitState(eTransportState_Record));
    pause(2s);
    ASSERT_TRUE(system.command(eTransportCommand_Stop));
    ASSERT_TRUE(system.waitState(eTransportState_Stopped));
    const QStringList made = newMovies(before);
    ASSERT_EQ(made.size(), 1) << text(made);
    std::string error;
    ASSERT_TRUE(finished(made.first(), &error)) << error;
    std::vector<moviecheck::ProbeStream> streams;
    ASSERT_TRUE(moviecheck::probe(made.first().toStdString(), streams, error)) << error;
    EXPECT_EQ(moviecheck::firstStream(streams, "video").at("profile"), "HQ");
    const moviecheck::Report report = moviecheck::check(made.first().toStdString(), kRing);
    EXPECT_TRUE(report.problems.empty()) << problemsOf(report);
    EXPECT_GE(report.videoFrames, 60 - 2) << "2 s shown as recording at 29.97";
    EXPECT_EQ(system.shutdown(), 0);
}

// Record again 0 to 70 ms after the stop has been published: every take starts with a picture the board
// captured after the record command, whole: no stale picture from before the stop, no false loss of video.
TEST_F(MoxCases, RecordRightAfterStopStartsWithANewPicture)
{
    ASSERT_TRUE(start()) << system.moxOutput().toStdString();
    QStringList before = system.movies();
    ASSERT_TRUE(system.command(eTransportCommand_Record));
    ASSERT_TRUE(system.waitState(eTransportState_Record));
    for (int take = 0; take < 12; ++take) {
        pause(1200ms);
        ASSERT_TRUE(system.command(eTransportCommand_Stop));
        ASSERT_TRUE(system.waitState(eTransportState_Stopped));
        pause(std::chrono::milliseconds(take * 7 % 71));
        ASSERT_TRUE(system.command(eTransportCommand_Record));
        ASSERT_TRUE(system.waitState(eTransportState_Record));
    }
    pause(1200ms);
    ASSERT_TRUE(system.command(eTransportCommand_Stop));
    ASSERT_TRUE(system.waitState(eTransportState_Stopped));
    EXPECT_FALSE(system.moxLog().contains(QStringLiteral("loss of video")));
    const QStringList made = newMovies(before);
    EXPECT_EQ(made.size(), 13) << text(made);
    for (const QString& movie : made) {
        SCOPED_TRACE(movie.toStdString());
        std::string error;
        ASSERT_TRUE(finished(movie, &error)) << error;
        const moviecheck::Report report = moviecheck::check(movie.toStdString(), kRing);
        EXPECT_TRUE(report.problems.empty()) << problemsOf(report);
        EXPECT_GT(report.videoFrames, 20);
    }
    EXPECT_EQ(system.shutdown(), 0);
}

TEST_F(MoxCases, RecordPressedWhilePlayIsStartingIsRefusedOrRecordsSoundly)
{
    ASSERT_TRUE(start()) << system.moxOutput().toStdString();
    const QString first = record(2s);
    ASSERT_FALSE(first.isEmpty());
    const QStringList before = system.movies();

    // Play starts a mode change that waits for the device and the stream; record comes during it.
    ASSERT_TRUE(system.command(eTransportCommand_Play));
    ASSERT_TRUE(system.command(eTransportCommand_Record));
    pause(2s);
    const unsigned state = system.get(eParamID_TransportState);
    EXPECT_TRUE(system.moxRunning());
    ASSERT_TRUE(system.command(eTransportCommand_Stop));
    if (state == eTransportState_Play || state == eTransportState_Paused) {
        EXPECT_TRUE(logged(QStringLiteral("Pending mode change")))
            << system.moxLog().right(2000).toStdString();
        EXPECT_EQ(newMovies(before), QStringList {});
    }
    ASSERT_TRUE(recordertest::waitUntil([&] {
        const unsigned now = system.get(eParamID_TransportState);
        return now == eTransportState_Stopped || now == eTransportState_Paused;
    }, 30s));
    if (system.get(eParamID_TransportState) == eTransportState_Paused) {
        ASSERT_TRUE(system.command(eTransportCommand_Stop));
    }
    ASSERT_TRUE(system.waitState(eTransportState_Stopped));
    for (const QString& movie : newMovies(before))
        expectSound(movie);

    const QString next = record(2s);
    ASSERT_FALSE(next.isEmpty());
    expectSound(next);
    EXPECT_EQ(system.shutdown(), 0);
}

// The input goes away for two seconds while recording. StopOnLossOfVideo 0 ("Stop"): the recording stops
// by itself and what it wrote is a sound movie. 1 (go on): the recording goes on through the loss (the
// loss-of-video picture fills the gap) and ends when stop is pressed.
struct LossRow
{
    const char* name;
    const char* lose;     // the board command that takes the picture away
    const char* restore;  // and the one that brings it back
    bool stopOnLoss;

    unsigned parameter() const { return stopOnLoss ? 0 : 1; }
};

void PrintTo(const LossRow& row, std::ostream* out)
{
    *out << row.name;
}

class MoxLossOfVideo : public MoxCases, public testing::WithParamInterface<LossRow>
{};

TEST_P(MoxLossOfVideo, StopsOrRecordsThroughAndRecordsAgainAfterwards)
{
    const LossRow& row = GetParam();
    ASSERT_TRUE(system.set(eParamID_StopOnLossOfVideo, row.parameter()));
    ASSERT_TRUE(start()) << system.moxOutput().toStdString();
    const QStringList before = system.movies();
    ASSERT_TRUE(system.command(eTransportCommand_Record));
    ASSERT_TRUE(system.waitState(eTransportState_Record));
    // The times below count from the first picture in the movie.
    ASSERT_TRUE(firstPictures(before));
    pause(2s);
    ASSERT_EQ(board(row.lose).rfind("ok", 0), 0u);
    if (row.stopOnLoss) {
        EXPECT_TRUE(system.waitState(eTransportState_Stopped, 10s));
        ASSERT_EQ(board(row.restore).rfind("ok", 0), 0u);
    } else {
        pause(2s);
        EXPECT_EQ(system.get(eParamID_TransportState), unsigned(eTransportState_Record));
        ASSERT_EQ(board(row.restore).rfind("ok", 0), 0u);
        pause(2s);
        EXPECT_EQ(system.get(eParamID_TransportState), unsigned(eTransportState_Record));
        ASSERT_TRUE(system.command(eTransportCommand_Stop));
        ASSERT_TRUE(system.waitState(eTransportState_Stopped));
    }
    // The alarm says what the recorder did, whichever of the input's return and the lost pictures it
    // saw last (the log is written behind).
    const QString said = row.stopOnLoss ? QStringLiteral("Recording stopped due to loss of video")
                                        : QStringLiteral("Loss of video during record, recording continued");
    EXPECT_TRUE(recordertest::waitUntil([&] { return system.moxLog().contains(said); }, 10s))
        << system.moxLog().toStdString();
    pause(500ms);
    const QString log = system.moxLog();
    if (row.stopOnLoss)
        EXPECT_FALSE(log.contains(QStringLiteral("recording continued"))) << log.toStdString();
    else
        EXPECT_FALSE(log.contains(QStringLiteral("recording stopped"), Qt::CaseInsensitive)) << log.toStdString();
    const QStringList made = newMovies(before);
    ASSERT_FALSE(made.isEmpty());
    for (const QString& movie : made) {
        SCOPED_TRACE(movie.toStdString());
        std::string error;
        ASSERT_TRUE(finished(movie, &error)) << error;
        const moviecheck::Report report = moviecheck::check(movie.toStdString(), kRing);
        // Sound and pictures start on the same board frame whatever happened later.
        EXPECT_GE(report.firstSoundFrame, 0);
        EXPECT_EQ(report.firstSoundFrame % kRing, report.bands.front());
        if (row.stopOnLoss) {
            // The input's pictures in order, then what the board captured after the input went until the
            // device saw the loss and the recording stopped: black pictures, whose sound is the silence
            // of the lost input, frame for frame (1601 or 1602 samples each at 29.97).
            int64_t black = 0;
            while (black < report.videoFrames
                && report.kinds[size_t(report.videoFrames - 1 - black)] == grv4sim::PictureKind::Black)
                ++black;
            EXPECT_GE(black, 1);
            EXPECT_LT(black, 30) << "the device sees a loss within a second";
            EXPECT_EQ(report.inputPictures + black, report.videoFrames) << "input, then black, nothing else";
            EXPECT_EQ(report.bandBreaks, 0);
            ASSERT_EQ(report.audio.size(), 8u);
            for (const moviecheck::AudioTrack& track : report.audio) {
                EXPECT_LE(std::abs(double(track.samples) - report.videoSeconds() * track.sampleRate), 1.0);
                EXPECT_EQ(track.breaks, track.silentTail) << "counter breaks other than the silence at the end";
                EXPECT_GE(track.silentTail, black * 1601);
                EXPECT_LE(track.silentTail, black * 1602);
            }
            continue;
        }
        // Through the loss: the input's pictures; then the loss, black: the board's pictures of the lost
        // input until the device saw it, the recorder's loss-of-video picture (a black frame) while it
        // lasts, the board's black generator until the input is routed back; the input's pictures again.
        EXPECT_GT(report.videoSeconds(), 4.5);
        int runs = 0;
        for (size_t i = 0; i < report.kinds.size(); ++i) {
            const bool input = report.kinds[i] == grv4sim::PictureKind::Input;
            runs += (i == 0 || input != (report.kinds[i - 1] == grv4sim::PictureKind::Input)) ? 1 : 0;
        }
        EXPECT_EQ(runs, 3);
        EXPECT_EQ(report.inputPictures + report.blackPictures, report.videoFrames) << "input, black, input";
        EXPECT_GT(report.blackPictures, 30) << "the two seconds without the input";
        for (const moviecheck::AudioTrack& track : report.audio)
            EXPECT_LE(std::abs(double(track.samples) - report.videoSeconds() * track.sampleRate), 1.0);
    }

    const QString next = record(2s);
    ASSERT_FALSE(next.isEmpty());
    expectSound(next);
    // The take that stopped by itself is a clip like the one stopped by the Stop key.
    if (row.stopOnLoss)
        expectFirstClipListed(made.first());
    EXPECT_EQ(system.shutdown(), 0);
}

INSTANTIATE_TEST_SUITE_P(Input, MoxLossOfVideo,
    testing::Values(LossRow {"InvalidStopOnLoss", "input 1 invalid", "input 1 valid", true},
        LossRow {"InvalidRecordThrough", "input 1 invalid", "input 1 valid", false},
        LossRow {"UnpluggedStopOnLoss", "input 1 unplug", "input 1 plug", true},
        LossRow {"UnpluggedRecordThrough", "input 1 unplug", "input 1 plug", false}),
    [](const testing::TestParamInfo<LossRow>& info) { return std::string(info.param.name); });

// Media that fill up: small tmpfs mounts in the test's own directory, most of them taken by a filler file,
// recorded in ProRes 422 Proxy. The media manager acts at 10 % free (rollover, or stop without one); the
// frames still in the stream cache and the movie's index must fit in what is left, as they do on a real
// drive, whose 10 % is far more than the cache holds.
class MoxMedia : public MoxCases
{
protected:
    static constexpr int kMediumMegabytes = 128;
    static constexpr int kFillerMegabytes = 92;  // about 4 s of Proxy left before 10 % free

    QString mediumPath(const char* name) const { return QDir::cleanPath(system.root() + QStringLiteral("/../") + QLatin1String(name)); }

    static bool fill(const QString& medium, int megabytes)
    {
        const QByteArray path = (medium + QStringLiteral("/filler")).toLocal8Bit();
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool ok = fd >= 0 && ::posix_fallocate(fd, 0, off_t(megabytes) << 20) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }

    static int percentFree(const QString& medium)
    {
        struct statfs fs;
        if (::statfs(medium.toLocal8Bit().constData(), &fs) != 0 || fs.f_blocks == 0)
            return -1;
        return int(100 * fs.f_bfree / fs.f_blocks);
    }

    // What the recorder and the media look like, for a failure message.
    std::string mediaState(const QString& first, const QString& second)
    {
        return "TransportState " + std::to_string(system.get(eParamID_TransportState)) + ", StorageInUse "
            + std::to_string(system.get(eParamID_StorageInUse)) + ", free " + std::to_string(percentFree(first))
            + " % [" + text(moviesOn(first)) + "] / " + std::to_string(percentFree(second)) + " % ["
            + text(moviesOn(second)) + "]";
    }

    static QStringList moviesOn(const QString& medium)
    {
        return QDir(medium).entryList({QStringLiteral("*.mov")}, QDir::Files, QDir::Name);
    }

    void SetUp() override
    {
        MoxCases::SetUp();
        ASSERT_EQ(::geteuid(), 0u) << "mounting the small media needs root";
        ASSERT_TRUE(system.set(eParamID_EncodeType, 3));  // ProRes 422 Proxy
    }

    // Starts mox on the media directory `media` without rollover; returns once a take runs there.
    void recordWithoutRolloverOn(const QString& media)
    {
        ASSERT_TRUE(system.config()->SetString(eParamID_MediaDirectory, media.toStdString()));
        ASSERT_TRUE(system.set(eParamID_RolloverEnable, 0));
        ASSERT_TRUE(start()) << system.moxOutput().toStdString();

        ASSERT_TRUE(system.command(eTransportCommand_Record));
        ASSERT_TRUE(system.waitState(eTransportState_Record));
    }
};

TEST_F(MoxMedia, FullMediumWithoutRolloverStopsTheRecordingAndLeavesASoundMovie)
{
    SmallMedium medium(mediumPath("full"), kMediumMegabytes);
    ASSERT_TRUE(medium.mounted()) << medium.error().toStdString();
    ASSERT_TRUE(fill(medium.path(), kFillerMegabytes));
    ASSERT_NO_FATAL_FAILURE(recordWithoutRolloverOn(medium.path()));
    // The recorder stops by itself at 10 % free, and says why.
    ASSERT_TRUE(system.waitState(eTransportState_Stopped, 30s));
    EXPECT_TRUE(recordertest::waitUntil(
        [&] { return system.moxLog().contains(QStringLiteral("AlarmRecordInhibited (Raised) Media Full")); },
        5s));
    const QStringList made = moviesOn(medium.path());
    ASSERT_EQ(made.size(), 1) << text(made);
    expectSound(medium.path() + QLatin1Char('/') + made.first());
    expectFirstClipListed(medium.path() + QLatin1Char('/') + made.first());
    EXPECT_EQ(system.shutdown(), 0);
}

// A medium smaller than what the recorder keeps in flight past its 10 % mark (the stream cache, one poll
// of the media manager) runs out of space before the recording is stopped: the movie keeps every frame
// that reached it, readable, pictures in order and sound as long as the pictures within a chunk.
TEST_F(MoxMedia, MediumRunningOutOfSpaceLeavesAReadableMovieOfWhatWasWritten)
{
    SmallMedium medium(mediumPath("tiny"), 48);
    ASSERT_TRUE(medium.mounted()) << medium.error().toStdString();
    ASSERT_TRUE(system.set(eParamID_EncodeType, 1));  // ProRes 422 HQ: about 27 MB a second
    ASSERT_NO_FATAL_FAILURE(recordWithoutRolloverOn(medium.path()));
    ASSERT_TRUE(system.waitState(eTransportState_Stopped, 30s));
    const QStringList made = moviesOn(medium.path());
    ASSERT_EQ(made.size(), 1) << text(made);
    const QString movie = medium.path() + QLatin1Char('/') + made.first();
    std::string error;
    ASSERT_TRUE(finished(movie, &error)) << error;
    // Usually a write fails first ("... written before the write failure"); on a loaded machine the
    // recorder's own stop at 8 % free can come first. Either way the movie must be whole.
    if (!recordertest::waitUntil(
            [&] { return system.moxOutput().contains(QStringLiteral("written before the write failure")); }, 5s))
        RecordProperty("stoppedBy", "free space");
    const moviecheck::Report report = moviecheck::check(movie.toStdString(), kRing);
    EXPECT_GT(report.videoFrames, 10);
    EXPECT_EQ(report.unreadable, 0);
    EXPECT_EQ(report.bandBreaks, 0);
    ASSERT_EQ(report.audio.size(), 8u);
    for (const moviecheck::AudioTrack& track : report.audio) {
        EXPECT_EQ(track.breaks, 0);
        // Sound is written in bursts after the pictures it goes with: the movie keeps the pictures the
        // sound covers.
        EXPECT_LE(std::abs(double(track.samples) - report.videoSeconds() * track.sampleRate), 1.0);
    }
    EXPECT_EQ(system.shutdown(), 0);
}

// Another writer takes the medium's last free space while a take runs: the take ends with the alarm that
// the medium is full, the movie keeps the pictures its sound covers with every track as long as they are,
// and the clip list offers it.
TEST_F(MoxMedia, AnotherWriterFillingTheMediumEndsTheTakeWithItsTracksInStep)
{
    SmallMedium medium(mediumPath("shared"), kMediumMegabytes);
    ASSERT_TRUE(medium.mounted()) << medium.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(recordWithoutRolloverOn(medium.path()));
    ASSERT_TRUE(recordertest::waitUntil(
        [&] {
            const QStringList made = moviesOn(medium.path());
            return !made.isEmpty() && QFileInfo(medium.path() + QLatin1Char('/') + made.first()).size() > 0;
        },
        30s));
    pause(1500ms);
    {
        QFile filler(medium.path() + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, '\0');
        while (filler.write(block) == block.size() && filler.flush()) { }
    }
    ASSERT_TRUE(system.waitState(eTransportState_Stopped, 10s));
    EXPECT_TRUE(recordertest::waitUntil(
        [&] { return system.moxLog().contains(QStringLiteral("AlarmRecordInhibited (Raised) Media Full")); },
        5s));
    const QStringList made = moviesOn(medium.path());
    ASSERT_EQ(made.size(), 1) << text(made);
    const QString movie = medium.path() + QLatin1Char('/') + made.first();
    expectSound(movie);
    expectFirstClipListed(movie);
    EXPECT_EQ(system.shutdown(), 0);
}

// The medium goes from under a running take: its media directory removed, or the drive unmounted (lazily,
// so the recorder's open file keeps it alive). Within a second or two the take ends with the alarm for a
// missing medium, Record is refused while none is there, and a medium put back records again.
struct VanishRow
{
    const char* name;
    bool unmount; // else the media directory, inside the medium, is removed
};

void PrintTo(const VanishRow& row, std::ostream* out)
{
    *out << row.name;
}

class MoxVanishingMedium : public MoxMedia, public testing::WithParamInterface<VanishRow>
{
};

TEST_P(MoxVanishingMedium, EndsTheTakeWithTheNoMediaAlarmAndRecordsAgainOnTheMediumPutBack)
{
    const VanishRow& row = GetParam();
    auto medium = std::make_unique<SmallMedium>(mediumPath("vanishing"), kMediumMegabytes);
    ASSERT_TRUE(medium->mounted()) << medium->error().toStdString();
    const QString media = row.unmount ? medium->path() : medium->path() + QStringLiteral("/media");
    ASSERT_TRUE(QDir().mkpath(media));
    ASSERT_NO_FATAL_FAILURE(recordWithoutRolloverOn(media));
    ASSERT_TRUE(recordertest::waitUntil([&] { return !moviesOn(media).isEmpty(); }, 30s));
    pause(1s);
    if (row.unmount)
        ASSERT_EQ(::umount2(media.toLocal8Bit().constData(), MNT_DETACH), 0) << std::strerror(errno);
    else
        ASSERT_TRUE(QDir(media).removeRecursively());
    ASSERT_TRUE(system.waitState(eTransportState_Stopped, 30s));
    EXPECT_TRUE(recordertest::waitUntil(
        [&] { return system.moxLog().contains(QStringLiteral("AlarmRecordInhibited (Raised) No Media")); },
        30s));

    // A mount point left on the root file system is no medium (elsewhere it is a directory like any).
    struct statfs root
    {
    }, left {};
    const bool noMedium = !row.unmount
        || (::statfs("/", &root) == 0 && ::statfs(media.toLocal8Bit().constData(), &left) == 0
            && std::memcmp(&root.f_fsid, &left.f_fsid, sizeof root.f_fsid) == 0);
    if (noMedium) {
        ASSERT_TRUE(system.command(eTransportCommand_Record));
        pause(1s);
        EXPECT_EQ(system.get(eParamID_TransportState), unsigned(eTransportState_Stopped));
        ASSERT_TRUE(system.command(eTransportCommand_Stop)); // a command, to be followed by another
    }

    if (row.unmount) {
        medium.reset();
        medium = std::make_unique<SmallMedium>(media, kMediumMegabytes);
        ASSERT_TRUE(medium->mounted()) << medium->error().toStdString();
    } else {
        ASSERT_TRUE(QDir().mkpath(media));
    }
    pause(1500ms); // the media manager's next polls see the medium back
    ASSERT_TRUE(system.command(eTransportCommand_Record));
    ASSERT_TRUE(system.waitState(eTransportState_Record));
    ASSERT_TRUE(recordertest::waitUntil([&] { return !moviesOn(media).isEmpty(); }, 30s));
    pause(2s);
    ASSERT_TRUE(system.command(eTransportCommand_Stop));
    ASSERT_TRUE(system.waitState(eTransportState_Stopped));
    const QStringList made = moviesOn(media);
    ASSERT_EQ(made.size(), 1) << text(made);
    expectSound(media + QLatin1Char('/') + made.first());
    EXPECT_EQ(system.shutdown(), 0);
}

INSTANTIATE_TEST_SUITE_P(Medium, MoxVanishingMedium,
    testing::Values(VanishRow {"DirectoryRemoved", false}, VanishRow {"LazilyUnmounted", true}),
    [](const testing::TestParamInfo<VanishRow>& info) { return std::string(info.param.name); });

// A medium mounted read-only (a write-protected card, a file system the kernel turned read-only after an
// error): Record is refused with the alarm that says why, which the panel shows; nothing is written.
TEST_F(MoxMedia, RecordOnAReadOnlyMediumIsRefusedWithTheReason)
{
    SmallMedium medium(mediumPath("readonly"), kMediumMegabytes);
    ASSERT_TRUE(medium.mounted()) << medium.error().toStdString();
    ASSERT_EQ(::mount(nullptr, medium.path().toLocal8Bit().constData(), nullptr,
                  MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
        0)
        << std::strerror(errno);
    ASSERT_TRUE(system.config()->SetString(eParamID_MediaDirectory, medium.path().toStdString()));
    ASSERT_TRUE(start()) << system.moxOutput().toStdString();

    ASSERT_TRUE(system.command(eTransportCommand_Record));
    zel::alarms::Alarm alarm;
    EXPECT_TRUE(recordertest::waitUntil(
        [&] {
            std::string bytes;
            return system.config()->GetData(eParamID_AlarmRecordInhibited, bytes)
                && alarm.ParseFromString(bytes) && alarm.state() == zel::alarms::Alarm::SET;
        },
        10s))
        << system.moxLog().right(2000).toStdString();
    ASSERT_EQ(alarm.errors_size(), 1);
    EXPECT_EQ(alarm.errors(0).text(), "Media Read Only");
    EXPECT_EQ(system.get(eParamID_TransportState), unsigned(eTransportState_Stopped));
    EXPECT_TRUE(logged(QStringLiteral("Record Inhibited: RecordInhibitMediaReadOnly")))
        << system.moxLog().right(2000).toStdString();
    EXPECT_TRUE(QDir(medium.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(system.shutdown(), 0);
}

// A link to nowhere at the next take's name takes that name (the movie writer never replaces an entry):
// Record records under the next take, and the link stays as it was.
TEST_F(MoxMedia, ALinkToNowhereAtTheNextTakesNameIsPassedOver)
{
    SmallMedium medium(mediumPath("dangling"), kMediumMegabytes);
    ASSERT_TRUE(medium.mounted()) << medium.error().toStdString();
    const QString link = medium.path() + QStringLiteral("/Clip1TK1.mov");
    ASSERT_EQ(::symlink("/nowhere/at/all", link.toLocal8Bit().constData()), 0);
    ASSERT_TRUE(system.config()->SetString(eParamID_MediaDirectory, medium.path().toStdString()));
    ASSERT_TRUE(start()) << system.moxOutput().toStdString();

    ASSERT_TRUE(system.command(eTransportCommand_Record));
    ASSERT_TRUE(system.waitState(eTransportState_Record)) << system.moxLog().right(2000).toStdString();
    const QString take = medium.path() + QStringLiteral("/Clip1TK2.mov");
    ASSERT_TRUE(recordertest::waitUntil([&] { return QFileInfo(take).size() > (1 << 20); }, 20s))
        << system.moxLog().right(2000).toStdString();
    ASSERT_TRUE(system.command(eTransportCommand_Stop));
    ASSERT_TRUE(system.waitState(eTransportState_Stopped));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    expectSound(take);
    EXPECT_EQ(system.shutdown(), 0);
}

// A medium that refuses the take's file (here a file system out of inodes, whose free space the media
// checks still find ample): Record ends with Record Inhibited "Media Error", and the writer's reason is in
// the unit's log.
TEST_F(MoxMedia, RecordOnAMediumThatRefusesTheTakesFileRaisesTheMediaAlarm)
{
    SmallMedium medium(mediumPath("noinodes"), kMediumMegabytes, ",nr_inodes=16");
    ASSERT_TRUE(medium.mounted()) << medium.error().toStdString();
    for (int i = 0; i < 16; ++i) {
        QFile file(medium.path() + QStringLiteral("/inode%1").arg(i));
        if (!file.open(QIODevice::WriteOnly))
            break;
    }
    ASSERT_TRUE(system.config()->SetString(eParamID_MediaDirectory, medium.path().toStdString()));
    ASSERT_TRUE(start()) << system.moxOutput().toStdString();

    ASSERT_TRUE(system.command(eTransportCommand_Record));
    zel::alarms::Alarm alarm;
    EXPECT_TRUE(recordertest::waitUntil(
        [&] {
            std::string bytes;
            return system.config()->GetData(eParamID_AlarmRecordInhibited, bytes)
                && alarm.ParseFromString(bytes) && alarm.state() == zel::alarms::Alarm::SET;
        },
        20s))
        << system.moxLog().right(2000).toStdString();
    ASSERT_EQ(alarm.errors_size(), 1);
    EXPECT_EQ(alarm.errors(0).text(), "Media Error");
    EXPECT_TRUE(system.waitState(eTransportState_Stopped));
    EXPECT_TRUE(logged(QStringLiteral("create failed: No space left on device")))
        << system.moxLog().right(2000).toStdString();
    EXPECT_TRUE(logged(QStringLiteral("Recording stopped due to open error: RecordInhibitMediaError")))
        << system.moxLog().right(2000).toStdString();
    EXPECT_TRUE(moviesOn(medium.path()).isEmpty());
    EXPECT_EQ(system.shutdown(), 0);
}

// A medium without unnamed files, hard links or a rename that refuses to replace (exFAT through FUSE):
// the take is made under a hidden name and moved to its name once that is found free; it records, and
// nothing hidden is left.
TEST_F(MoxMedia, RecordsOnAnExfatMediumThroughFuse)
{
    FuseExfatMedium medium(mediumPath("exfat"), kMediumMegabytes);
    if (!medium.skip().isEmpty())
        GTEST_SKIP() << medium.skip().toStdString();
    ASSERT_TRUE(medium.mounted()) << medium.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(recordWithoutRolloverOn(medium.path()));
    const QString take = medium.path() + QStringLiteral("/Clip1TK1.mov");
    ASSERT_TRUE(recordertest::waitUntil([&] { return QFileInfo(take).size() > (1 << 20); }, 20s))
        << system.moxLog().right(2000).toStdString();
    ASSERT_TRUE(system.command(eTransportCommand_Stop));
    ASSERT_TRUE(system.waitState(eTransportState_Stopped));
    EXPECT_TRUE(logged(QStringLiteral("Clip1TK1.mov: no rename that refuses to replace")))
        << system.moxLog().right(2000).toStdString();
    EXPECT_FALSE(system.moxLog().contains(QStringLiteral("AlarmRecordInhibited (Raised)")))
        << system.moxLog().right(2000).toStdString();
    EXPECT_EQ(QDir(medium.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("Clip1TK1.mov")});
    expectSound(take);
    EXPECT_EQ(system.shutdown(), 0);
}

TEST_F(MoxMedia, NearlyFullMediumRollsOverToTheSecondWithoutAGap)
{
    // The rollover starts at 10 % free and must be done before 8 %, when the recorder stops: the first
    // medium is big enough for those 2 % to be a few seconds of Proxy (20 MB), even on a loaded machine.
    SmallMedium first(mediumPath("first"), 1024);
    SmallMedium second(mediumPath("second"), kMediumMegabytes);
    ASSERT_TRUE(first.mounted()) << first.error().toStdString();
    ASSERT_TRUE(second.mounted()) << second.error().toStdString();
    ASSERT_TRUE(fill(first.path(), 900));
    ASSERT_TRUE(system.config()->SetString(eParamID_MediaDirectory, first.path().toStdString()));
    ASSERT_TRUE(system.config()->SetString(eParamID_RolloverPath, second.path().toStdString()));
    ASSERT_TRUE(system.set(eParamID_RolloverEnable, 1));
    // A movie already on the second medium under the rollover name of the recording (Clip1TK1+1.mov) is
    // left alone: the rollover takes the next name.
    const QString planted = second.path() + QStringLiteral("/Clip1TK1+1.mov");
    {
        QFile file(planted);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a movie of another unit");
    }
    const QString rolledOver = second.path() + QStringLiteral("/Clip1TK1+2.mov");
    ASSERT_TRUE(start()) << system.moxOutput().toStdString();

    const qsizetype logBefore = system.moxLog().size();
    ASSERT_TRUE(system.command(eTransportCommand_Record));
    ASSERT_TRUE(system.waitState(eTransportState_Record));
    // A take that ends before the rollover point (a dropped frame, a write failure) says why.
    ASSERT_TRUE(recordertest::waitUntil(
        [&] {
            return QFile::exists(rolledOver)
                || system.get(eParamID_TransportState) == eTransportState_Stopped;
        },
        30s))
        << mediaState(first.path(), second.path()) << "\n"
        << whyTheTakeEnded(logBefore);
    ASSERT_TRUE(QFile::exists(rolledOver))
        << "the take ended before the rollover: " << mediaState(first.path(), second.path()) << "\n"
        << whyTheTakeEnded(logBefore);
    // The rollover completes once the first movie is closed and the second open (StorageInUse 3).
    EXPECT_TRUE(system.waitParam(eParamID_StorageInUse, 3, 15s)) << mediaState(first.path(), second.path());
    pause(2s);
    EXPECT_EQ(system.get(eParamID_TransportState), unsigned(eTransportState_Record));
    ASSERT_TRUE(system.command(eTransportCommand_Stop));
    ASSERT_TRUE(system.waitState(eTransportState_Stopped));

    const QStringList a = moviesOn(first.path());
    const QStringList b = moviesOn(second.path());
    ASSERT_EQ(a, QStringList {QStringLiteral("Clip1TK1.mov")});
    ASSERT_EQ(b, (QStringList {QStringLiteral("Clip1TK1+1.mov"), QStringLiteral("Clip1TK1+2.mov")}));
    {
        QFile file(planted);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("a movie of another unit"));
    }
    const QString before = first.path() + QLatin1Char('/') + a.first();
    const QString after = rolledOver;
    expectSound(before);
    expectSound(after);
    // No gap: the second movie starts with the picture and the sample after the first movie's last.
    const moviecheck::Report one = moviecheck::check(before.toStdString(), kRing);
    const moviecheck::Report two = moviecheck::check(after.toStdString(), kRing);
    ASSERT_FALSE(one.bands.empty());
    ASSERT_FALSE(two.bands.empty());
    EXPECT_EQ(two.bands.front(), (one.bands.back() + 1) % kRing);
    ASSERT_EQ(one.audio.size(), two.audio.size());
    for (size_t t = 0; t < one.audio.size(); ++t)
        EXPECT_EQ(two.audio[t].firstCounter, (one.audio[t].lastCounter + 1) & 0xFFFFFF) << "track " << t + 1;
    EXPECT_EQ(system.shutdown(), 0);
}

// Four links of 1080p make one 3840 x 2160 picture: four 3G links of 1080p59.94 (quad-2160p5994.json) or
// four 1.5G links of 1080p29.97 (quad-2160p2997.json).
class MoxQuadLink : public MoxCases
{
protected:
    explicit MoxQuadLink(const char* scenario = "quad-2160p5994.json")
        : MoxCases(MoxSystem::scenarioFile(QLatin1String(scenario)))
    {
    }
    static constexpr int kQuadRing = 4;  // the scenarios' ring

    // Records four seconds from the first pictures on the medium and checks the movie: ProRes Proxy,
    // progressive, raster and rate, every picture and sample, the start timecode against the first
    // picture's band (the input's RP 188 runs from 01:00:00:00 at board frame 0; at 59.94 it counts frame
    // pairs, so the first picture is board frame 2 x timecode or the one after) and the number of pictures.
    // Four seconds hold many turns of the ring and several stages of the writer.
    void recordAndCheck(const char* width, const char* height, const char* rate, int framesPerTimecode,
        int64_t minPictures, int64_t maxPictures)
    {
        const QString movie = record(4s, true);
        ASSERT_FALSE(movie.isEmpty());
        std::string error;
        ASSERT_TRUE(finished(movie, &error)) << error;
        std::vector<moviecheck::ProbeStream> streams;
        ASSERT_TRUE(moviecheck::probe(movie.toStdString(), streams, error)) << error;
        const moviecheck::ProbeStream video = moviecheck::firstStream(streams, "video");
        EXPECT_EQ(video.at("codec_name"), "prores");
        EXPECT_EQ(video.at("profile"), "Proxy");
        EXPECT_EQ(video.at("width"), width);
        EXPECT_EQ(video.at("height"), height);
        EXPECT_EQ(video.at("field_order"), "progressive");
        EXPECT_EQ(video.at("r_frame_rate"), rate);
        const moviecheck::Report report = moviecheck::check(movie.toStdString(), kQuadRing);
        EXPECT_TRUE(report.problems.empty()) << problemsOf(report);
        EXPECT_EQ(report.audio.size(), 8u);
        const int64_t start = timecodeFrames(video.at("tag:timecode"), 30) - timecodeFrames("01:00:00:00", 30);
        ASSERT_GE(start, 0) << video.at("tag:timecode");
        ASSERT_FALSE(report.bands.empty());
        const int64_t offset = (report.bands.front() - framesPerTimecode * start % kQuadRing + kQuadRing) % kQuadRing;
        EXPECT_LT(offset, framesPerTimecode) << video.at("tag:timecode") << ", first band " << report.bands.front();
        // Four seconds and the first stage; a loaded machine takes its time over the stop command.
        EXPECT_GT(report.videoFrames, minPictures);
        EXPECT_LT(report.videoFrames, maxPictures);
    }
};

class MoxQuadLink2997 : public MoxQuadLink
{
protected:
    MoxQuadLink2997()
        : MoxQuadLink("quad-2160p2997.json")
    {
    }
};

TEST_F(MoxQuadLink2997, FullRasterRecordsOverFourLinks)
{
    ASSERT_TRUE(system.set(eParamID_VideoInput, 14));  // quad link YCbCr
    ASSERT_TRUE(system.set(eParamID_EncodeType, 3));   // ProRes 422 Proxy keeps the movie small
    ASSERT_TRUE(system.set(eParamID_TimecodeSource, 1)); // the start timecode is the input's RP 188
    ASSERT_TRUE(start()) << system.moxOutput().toStdString();
    recordAndCheck("3840", "2160", "30000/1001", 1, 115, 270);
    EXPECT_EQ(system.shutdown(), 0);
}

TEST_F(MoxQuadLink, FullRasterIsRefusedAndTheScaledPictureRecords)
{
    ASSERT_TRUE(system.set(eParamID_VideoInput, 14));  // quad link YCbCr
    ASSERT_TRUE(system.set(eParamID_EncodeType, 3));   // ProRes 422 Proxy keeps the movie small
    ASSERT_TRUE(system.set(eParamID_TimecodeSource, 1)); // the start timecode is the input's RP 188
    ASSERT_TRUE(start()) << system.moxOutput().toStdString();

    // 3840 x 2160 above 30 fps is not recorded as it is.
    ASSERT_TRUE(system.command(eTransportCommand_Record));
    ASSERT_TRUE(recordertest::waitUntil(
        [&] { return system.moxLog().contains(QStringLiteral("Record Inhibited: RecordInhibitUnsupportedInput")); }, 15s))
        << system.moxLog().toStdString();
    EXPECT_EQ(system.get(eParamID_TransportState), unsigned(eTransportState_Stopped));

    // Scaled to 2K it records.
    EXPECT_EQ(system.shutdown(), 0);
    ASSERT_TRUE(system.set(eParamID_VideoInConvert, 6));
    ASSERT_TRUE(start()) << system.moxOutput().toStdString();
    recordAndCheck("1920", "1080", "60000/1001", 2, 230, 540);
    EXPECT_EQ(system.shutdown(), 0);
}

} // namespace
