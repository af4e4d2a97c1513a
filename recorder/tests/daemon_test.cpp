// The daemon mox as a whole: a private appliance root and plug-in directory, its own configuration
// service, the test video device and the movie plug-in; driven through parameters and its consoles.
#include "consoleclient.h"
#include "moxtestfiles.h"
#include "recordertestsupport.h"

#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/mount.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;
using recordertest::ConsoleClient;
using recordertest::ownLoopbackAddress;
using recordertest::readFile;
using recordertest::waitUntil;
using recordertest::writeFile;

namespace {

// The layout mox expects around itself (bin/, lib/plugins/libdax/) and the appliance root.
class MoxDaemon : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_service.start());
        _config.reset(ConfigFactoryImpl::GetInstance().Connect(_service.configURI()));
        ASSERT_TRUE(_config);

        const QString bin = _dir.filePath(QStringLiteral("bin"));
        const QString plugins = _dir.filePath(QStringLiteral("lib/plugins/libdax"));
        QDir().mkpath(bin);
        QDir().mkpath(plugins);
        // A copy, not a link: the plug-in directory is found from the executable's real place.
        ASSERT_TRUE(QFile::copy(QStringLiteral(MOX_PATH), bin + QStringLiteral("/mox")));
        // The libraries where the program looks for them ("$ORIGIN/../lib").
        const QDir lib(QStringLiteral(MOX_LIB_DIR));
        for (const QString& name : lib.entryList({QStringLiteral("*.so*")}, QDir::Files))
            ASSERT_TRUE(QFile::link(lib.filePath(name), _dir.filePath(QStringLiteral("lib/")) + name));
        ASSERT_TRUE(QFile::link(QStringLiteral(MOX_MOVIE_PLUGIN), plugins + QStringLiteral("/stm.movie.so")));

        root = _dir.filePath(QStringLiteral("root"));
        for (const char* dir : {"var/lock", "var/run", "proc", "dev", "usr/local/share"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(dir));
        ASSERT_TRUE(writeFile(root + QStringLiteral("/proc/meminfo"), "MemTotal:       65536 kB\n"));
        ASSERT_TRUE(QFile::link(
            QStringLiteral(MOX_LOSS_OF_VIDEO_DIR), root + QStringLiteral("/usr/local/share/media")));
        // The recorder takes a drive for mounted when its file system differs from the root's: a tmpfs of
        // the test's own, whose fill is the test's whatever the machine holds.
        ASSERT_TRUE(_media.isValid());
        ASSERT_EQ(::mount("mox-daemon-media", _media.path().toLocal8Bit().constData(), "tmpfs",
                      MS_NOSUID | MS_NODEV, "size=1g,mode=0755"),
            0)
            << std::strerror(errno);
        _mounted = true;
        media = _media.path() + QStringLiteral("/slot1");
        QDir().mkpath(media);
        ASSERT_TRUE(_config->SetString(eParamID_MediaDirectory, media.toStdString()));
    }

    // The test video device; without it the recorder runs with no device, and refuses to record.
    void useVideoDevice()
    {
        ASSERT_TRUE(QFile::link(QStringLiteral(MOX_FAKE_DEVICE),
            _dir.filePath(QStringLiteral("lib/plugins/libdax/fakedevice.so"))));
    }

    // Colour bars stand in for an input the test device does not report; without them a record
    // command is refused with "No Input".
    void useSignalGenerator() { ASSERT_TRUE(set(eParamID_VideoSignalGenMode, 2)); }

    void TearDown() override
    {
        if (_mox && _mox->state() != QProcess::NotRunning) {
            _mox->kill();
            _mox->waitForFinished(5000);
        }
        // The recorder leaves its shared-memory objects for its next start.
        QDir shm(QStringLiteral("/dev/shm"));
        for (const QString& name : shm.entryList({shmPrefix + QLatin1Char('*')}, QDir::Files))
            shm.remove(name);
        if (_mounted)
            ::umount2(_media.path().toLocal8Bit().constData(), MNT_DETACH);
    }

    QProcess* startMox(const QStringList& arguments)
    {
        _mox = std::make_unique<QProcess>();
        QStringList env = QProcess::systemEnvironment();
        // The debug console (-D) listens on an address of this test's own.
        env << QStringLiteral("ZEL_SYSROOT=") + root << QStringLiteral("MOX_SHM_PREFIX=") + shmPrefix
            << QStringLiteral("MOX_DEBUG_CONSOLE_ADDRESS=") + ownLoopbackAddress();
        _mox->setEnvironment(env);
        _mox->setProcessChannelMode(QProcess::MergedChannels);
        _mox->start(moxPath(), arguments);
        EXPECT_TRUE(_mox->waitForStarted(5000));
        return _mox.get();
    }

    QString moxPath() const { return _dir.filePath(QStringLiteral("bin/mox")); }
    unsigned get(eParam_t id) { return _config->GetUInt32(id); }
    bool set(eParam_t id, unsigned value) { return _config->SetUInt32(id, value); }

    bool waitParam(eParam_t id, unsigned value, std::chrono::milliseconds timeout = 30s)
    {
        return waitUntil([&] { return get(id) == value; }, timeout);
    }

    int finish()
    {
        EXPECT_TRUE(waitUntil([&] { return _mox->state() == QProcess::NotRunning; }, 60s));
        return _mox->exitStatus() == QProcess::NormalExit ? _mox->exitCode() : -1;
    }

    QStringList movies() const
    {
        QStringList found;
        QDirIterator it(media, {QStringLiteral("*.mov")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    QString root;
    QString media;
    // The recorder's shared-memory names (clip cache, timecodes): this test's own.
    const QString shmPrefix = QStringLiteral("mox_daemon_test_%1_%2_").arg(getpid()).arg(++_fixtures);

private:
    static inline int _fixtures = 0;
    paramstore::testing::ParamStoreProcess _service;
    std::unique_ptr<Config> _config;
    QTemporaryDir _dir;
    QTemporaryDir _media {QStringLiteral("/tmp/mox_daemon_test-XXXXXX")};
    bool _mounted = false;
    std::unique_ptr<QProcess> _mox;
};

QString ffprobe(const QString& file)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
            QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_name,codec_type,width,height,nb_read_packets"),
            QStringLiteral("-of"), QStringLiteral("compact"), file});
    probe.waitForFinished(30000);
    return QString::fromLocal8Bit(probe.readAllStandardOutput());
}

TEST_F(MoxDaemon, RecordsThroughTransportCommandsAndEndsOnCommand15)
{
    useVideoDevice();
    useSignalGenerator();
    QProcess* mox = startMox({QStringLiteral("-d")});
    ASSERT_TRUE(waitParam(eParamID_RecorderRunning, 1)) << mox->readAll().toStdString();
    ASSERT_TRUE(waitParam(eParamID_TransportState, eTransportState_Stopped));

    ASSERT_TRUE(set(eParamID_TransportCommand, eTransportCommand_Record));
    ASSERT_TRUE(waitParam(eParamID_TransportState, eTransportState_Record)) << mox->readAll().toStdString();
    // Some frames into the movie.
    ASSERT_TRUE(
        waitUntil([&] { return !movies().isEmpty() && QFileInfo(movies().first()).size() > 200000; }, 30s))
        << mox->readAll().toStdString();
    ASSERT_TRUE(set(eParamID_TransportCommand, eTransportCommand_Stop));
    ASSERT_TRUE(waitParam(eParamID_TransportState, eTransportState_Stopped));
    ASSERT_EQ(movies().size(), 1);

    const QString probe = ffprobe(movies().first());
    EXPECT_TRUE(probe.contains(QStringLiteral("codec_name=prores|codec_type=video"))) << probe.toStdString();
    const QRegularExpressionMatch packets
        = QRegularExpression(QStringLiteral("codec_type=video.*nb_read_packets=(\\d+)")).match(probe);
    ASSERT_TRUE(packets.hasMatch()) << probe.toStdString();
    EXPECT_GT(packets.captured(1).toInt(), 0);

    ASSERT_TRUE(set(eParamID_TransportCommand, eTransportCommand_Shutdown));
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(get(eParamID_RecorderRunning), 0u);
    EXPECT_EQ(get(eParamID_TransportState), unsigned(eTransportState_Shutdown));
}

TEST_F(MoxDaemon, HelpPrintsTheUsageAndEnds)
{
    QProcess* mox = startMox({QStringLiteral("-d"), QStringLiteral("-h")});
    EXPECT_EQ(finish(), 0);
    const QByteArray out = mox->readAll();
    EXPECT_TRUE(out.contains("Usage: mox [flags]\nFlags:\n-d                  Don't daemonize\n"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("-p                  Log extra config parameters\n"));
}

// The TCP console on its fixed port, on the test's own address: a recorder running on the machine, or
// another run of this test, listens on 6502 elsewhere.
TEST_F(MoxDaemon, TcpConsoleAnswersTheScriptAndSigtermEndsCleanly)
{
    QProcess* mox = startMox({QStringLiteral("-D")});
    ASSERT_TRUE(waitParam(eParamID_RecorderRunning, 1)) << mox->readAll().toStdString();
    std::unique_ptr<ConsoleClient> client;
    ASSERT_TRUE(waitUntil([&] {
        client = std::make_unique<ConsoleClient>(6502, ownLoopbackAddress());
        return client->connected();
    }));
    client->send("status\nrecord\nstatus\nstop\nclips\nmem\nquit\n");
    ASSERT_TRUE(client->pump(30s)); // closed by "quit"
    const QStringList lines = QString::fromLocal8Bit(client->received).split(QLatin1Char('\n'));
    // Five status lines ("clips" with an empty list answers one too), the ten lines of "mem", nothing after.
    ASSERT_EQ(lines.size(), 16) << client->received.toStdString();
    const QRegularExpression status(QStringLiteral("^\\S+ -?\\d+\\.\\d{3} \\w+ .*$"));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(status.match(lines.at(i)).hasMatch()) << lines.at(i).toStdString();
    EXPECT_TRUE(lines.at(5).startsWith(QStringLiteral("DaxBuffer  : ")));
    EXPECT_TRUE(lines.at(14).startsWith(QStringLiteral("Total Used : ")));
    EXPECT_TRUE(lines.at(15).isEmpty());

    ::kill(mox->processId(), SIGTERM);
    EXPECT_EQ(finish(), 0);
    const QByteArray out = mox->readAll();
    // "record" reached the transport, which refused it for want of an input.
    EXPECT_TRUE(out.contains("AlarmRecordInhibited (Raised) No Input")) << out.toStdString();
    EXPECT_TRUE(out.contains("Exit requested. Terminated "));
    EXPECT_EQ(get(eParamID_RecorderRunning), 0u);
}

// The keyboard console in a real terminal: tmux runs mox -D, the test types keys into it.
TEST_F(MoxDaemon, KeyboardConsoleInATerminalDrivesTheTransportAndRestoresTheTerminal)
{
    const QString session = QStringLiteral("moxkb%1").arg(getpid());
    const QString dir = QFileInfo(media).path();
    const QString script = dir + QStringLiteral("/run.sh");
    // "after" appears whole: the test waits for the file itself. The TCP console listens on the test's
    // own address (another process's than the TCP console test's).
    ASSERT_TRUE(writeFile(script,
        QStringLiteral(
            "stty -g > %1/before\nsh -c 'echo $$ > %1/pid; exec env ZEL_SYSROOT=%2 MOX_SHM_PREFIX=%4 "
            "MOX_DEBUG_CONSOLE_ADDRESS=%5 %3 -D'\n"
            "echo $? > %1/rc\nstty -g > %1/after.part\nmv %1/after.part %1/after\n")
            .arg(dir, root, moxPath(), shmPrefix, ownLoopbackAddress())
            .toLocal8Bit()));
    QStringList env = QProcess::systemEnvironment();
    QProcess tmux;
    tmux.setEnvironment(env);
    // A server of the test's own, started with this process's environment (the service's ports).
    tmux.start(QStringLiteral("tmux"),
        {QStringLiteral("-L"), session, QStringLiteral("new-session"), QStringLiteral("-d"),
            QStringLiteral("-s"), session, QStringLiteral("-x"), QStringLiteral("200"), QStringLiteral("-y"),
            QStringLiteral("40"), QStringLiteral("sh ") + script});
    ASSERT_TRUE(tmux.waitForFinished(10000));
    ASSERT_EQ(tmux.exitCode(), 0) << tmux.readAllStandardError().toStdString();
    const auto keys = [&](const QString& key) {
        QProcess::execute(QStringLiteral("tmux"),
            {QStringLiteral("-L"), session, QStringLiteral("send-keys"), QStringLiteral("-t"), session, key});
    };
    const auto screen = [&] {
        QProcess capture;
        capture.start(QStringLiteral("tmux"),
            {QStringLiteral("-L"), session, QStringLiteral("capture-pane"), QStringLiteral("-p"),
                QStringLiteral("-t"), session});
        capture.waitForFinished(5000);
        return QString::fromLocal8Bit(capture.readAllStandardOutput());
    };

    ASSERT_TRUE(waitParam(eParamID_RecorderRunning, 1)) << screen().toStdString();
    ASSERT_TRUE(waitParam(eParamID_TransportState, eTransportState_Stopped));
    // The status line is drawn, and keys reach the transport: record is refused for want of an input.
    EXPECT_TRUE(
        waitUntil([&] { return screen().contains(QStringLiteral("[--:--:--:--] 0.000 StandbyOff")); }, 10s))
        << screen().toStdString();
    keys(QStringLiteral("c"));
    EXPECT_TRUE(waitUntil(
        [&] { return screen().contains(QStringLiteral("AlarmRecordInhibited (Raised) No Input")); }, 10s))
        << screen().toStdString();
    keys(QStringLiteral("q"));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(dir + QStringLiteral("/after")); }, 60s))
        << screen().toStdString();
    // A mox that did not end would ignore the hang-up of the closing terminal.
    if (!QFile::exists(dir + QStringLiteral("/rc")))
        ::kill(readFile(dir + QStringLiteral("/pid")).trimmed().toInt(), SIGKILL);
    QProcess::execute(QStringLiteral("tmux"), {QStringLiteral("-L"), session, QStringLiteral("kill-server")});
    EXPECT_EQ(readFile(dir + QStringLiteral("/rc")), "0\n");
    EXPECT_FALSE(readFile(dir + QStringLiteral("/before")).isEmpty());
    EXPECT_EQ(readFile(dir + QStringLiteral("/after")), readFile(dir + QStringLiteral("/before")));
    EXPECT_EQ(get(eParamID_TransportState), unsigned(eTransportState_Shutdown));
}

} // namespace
