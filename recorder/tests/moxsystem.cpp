// The recorder as it runs on the appliance, for end-to-end tests.
#include "moxsystem.h"

#include "recordertestsupport.h"

#include "grv4sim.h"
#include "paramstore/testing/paramstoreprocess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStorageInfo>

#include <sched.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// Runs one recorder process with its own root, media file system and parameter service, and drives
// it for a test. setUp builds these in order and must succeed before startMox, which clears the
// state parameters, launches the process and polls until it reports itself ready. Control goes two
// ways: parameters written to the service, and text commands to the board's socket. Each stop
// first calls noteRealTime, because the board's clock and the threads' scheduling can only be read
// from a live process; timing later combines them with the log. This counter keeps the
// shared-memory names of several systems in one process apart.
std::atomic<int> systems {0};
}

// _root is built from _work, which holds because the header declares _work first: members are
// initialised in declaration order, not in the order of this list. In process 4321 the first
// system gets the prefix mox_e2e_4321_1_ and the second mox_e2e_4321_2_.
MoxSystem::MoxSystem(QString scenario)
    : _scenario(std::move(scenario))
    , _media(QStringLiteral("/tmp/mox-e2e-media-XXXXXX"))
    , _root(_work.filePath(QStringLiteral("root")))
    , _shmPrefix(QStringLiteral("mox_e2e_%1_%2_").arg(getpid()).arg(++systems))
{
}

// Tears down in reverse order of dependence: mox first, as it uses the service and the medium,
// then the client, then the service the client is connected to.
MoxSystem::~MoxSystem()
{
    if (moxRunning())
        killMox();
    _config.reset();
    _service.reset();
    // The mount must go before the _media member is destroyed after this body, since a directory
    // that is a mount point cannot be removed. MNT_DETACH takes it out of the tree even while a
    // file on it is still open.
    if (_mediaMounted)
        ::umount2(media().toLocal8Bit().constData(), MNT_DETACH);
    // The recorder leaves its shared-memory objects behind for the next start.
    QDir shm(QStringLiteral("/dev/shm"));
    // The underscore that ends the prefix keeps the pattern of system 1 from matching the objects
    // of system 10.
    for (const QString& name : shm.entryList({_shmPrefix + QLatin1Char('*')}, QDir::Files))
        shm.remove(name);
}

QString MoxSystem::defaultScenario()
{
    return scenarioFile(QStringLiteral("demo-1080i2997.json"));
}

QString MoxSystem::scenarioFile(const QString& name)
{
    return QStringLiteral(MOX_SOURCE_DIR "/platform/grv4/scenarios/") + name;
}

// Stops at the first step that fails and leaves the reason in _error; what was made until then is
// left to the destructor. The order matters: the script is given the mounted medium, the service
// keeps its values inside the root the script laid out, and the client needs the running service.
bool MoxSystem::setUp()
{
    if (!_work.isValid() || !_media.isValid()) {
        _error = QStringLiteral("no temporary directory");
        return false;
    }
    // A medium of its own, so that neither the machine's fill nor its /dev/shm's size (64 MB in a
    // container) reaches the recorder's free-space checks. A tmpfs takes memory only for what it holds.
    _mediaMounted = ::mount("mox-e2e-media", media().toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                        "size=2g,mode=0755")
        == 0;
    if (!_mediaMounted) {
        _error = QStringLiteral("mount tmpfs on %1: %2")
                     .arg(media(), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Ten seconds of 1080i ProRes 422 with sound take some 160 MB.
    const qint64 available = QStorageInfo(media()).bytesAvailable();
    // 512 << 20 is 536870912 bytes, room for about three ten-second recordings of 160 MB. The
    // message shifts right by the same 20 bits to get back to megabytes.
    if (available < (qint64(512) << 20)) {
        _error = QStringLiteral("%1 has %2 MB free; recordings need some 16 MB a second")
                     .arg(media())
                     .arg(available >> 20);
        return false;
    }
    QProcess layout;
    layout.setProcessChannelMode(QProcess::MergedChannels);
    layout.start(QStringLiteral("bash"),
        {QStringLiteral(MOX_SOURCE_DIR "/scripts/sysroot.sh"), _root, _media.path(), QStringLiteral(MOX_BUILD_DIR)});
    // waitForFinished is also false when bash could not be started. The exit code has a meaning
    // only after a normal exit, so it is tested last.
    if (!layout.waitForFinished(60000) || layout.exitStatus() != QProcess::NormalExit || layout.exitCode() != 0) {
        _error = QStringLiteral("sysroot.sh: ") + QString::fromLocal8Bit(layout.readAll());
        return false;
    }
    QFile cmdline(_root + QStringLiteral("/proc/cmdline"));
    // moxLog reads this same path under the root, so the two must change together.
    if (!cmdline.open(QIODevice::WriteOnly) || cmdline.write("mox_log=/var/log/mox.log\n") < 0) {
        _error = QStringLiteral("cannot write the kernel command line");
        return false;
    }
    // QFile buffers what it writes; closing puts the line into the file before mox is started.
    cmdline.close();

    _service = std::make_unique<paramstore::testing::ParamStoreProcess>(
        (_root + QStringLiteral("/var/lib/paramstore/values.json")).toStdString());
    if (!_service->start()) {
        _error = QStringLiteral("paramstored did not start");
        return false;
    }
    _config.reset(ConfigFactoryImpl::GetInstance().Connect(_service->configURI()));
    if (!_config || !_config->SetString(eParamID_MediaDirectory, media().toStdString())) {
        _error = QStringLiteral("cannot set the media directory");
        return false;
    }
    return true;
}

bool MoxSystem::startMox(const QStringList& environment, bool waitForInput)
{
    // The service keeps what the last run published (a killed one never took it back).
    if (!set(eParamID_InputFormat, 0) || !set(eParamID_RecorderRunning, 0) || !set(eParamID_TransportState, 0))
        return false;
    _mox = std::make_unique<QProcess>();
    // Where a name occurs twice the later entry wins, so the caller's environment can override the
    // unit's, and the unit's overrides that of the test process.
    _mox->setEnvironment(QProcess::systemEnvironment() + unitEnvironment()
                         + QStringList {QStringLiteral("GRV4SIM_PLAY_LOG=") + playLog(),
                             QStringLiteral("GRV4SIM_CONTROL=") + controlSocket()}
                         + environment);
    _mox->setProcessChannelMode(QProcess::MergedChannels);
    _mox->start(QStringLiteral(MOX_BUILD_DIR "/bin/mox"), {QStringLiteral("-d")});
    if (!_mox->waitForStarted(5000))
        return false;
    // The previous run's state stays in the service until the new one publishes its own.
    return recordertest::waitUntil(
               [&] {
                   // A mox that dies while starting ends the wait at once instead of using up the
                   // 30 seconds; the moxRunning check after the wait then turns that case into
                   // false.
                   return !moxRunning()
                       || (get(eParamID_RecorderRunning) == 1 && get(eParamID_TransportState) == 1
                           && (!waitForInput || get(eParamID_InputFormat) != 0));
               },
               30s)
        && moxRunning();
}

uint16_t MoxSystem::configPort() const
{
    return _service ? _service->port() : 0;
}

uint16_t MoxSystem::eventsPort() const
{
    return _service ? _service->eventsPort() : 0;
}

// The ports are read at the time of the call, so the list has to be taken after setUp.
QStringList MoxSystem::unitEnvironment() const
{
    return {QStringLiteral("ZEL_SYSROOT=") + _root, QStringLiteral("GRV4SIM_SCENARIO=") + _scenario,
            QStringLiteral("MOX_SHM_PREFIX=") + _shmPrefix, QStringLiteral("ZEL_PARAMSTORE_PORT=%1").arg(configPort()),
            QStringLiteral("ZEL_PARAMSTORE_EVENTS_PORT=%1").arg(eventsPort())};
}

std::string MoxSystem::board(const std::string& command) const
{
    std::string answer;
    grv4sim::sendControlCommand(controlSocket().toStdString(), command, answer);
    return answer;
}

// QProcess updates its state while events are processed or in its own wait functions. A loop on
// this method must therefore run the event loop, as waitUntil does; a process still starting
// counts as running.
bool MoxSystem::moxRunning() const
{
    return _mox && _mox->state() != QProcess::NotRunning;
}

int MoxSystem::shutdown(std::chrono::milliseconds timeout)
{
    if (!moxRunning())
        return -1;
    noteRealTime();
    command(eTransportCommand_Shutdown);
    if (!recordertest::waitUntil([&] { return !moxRunning(); }, timeout)) {
        killMox();
        return -1;
    }
    return _mox->exitStatus() == QProcess::NormalExit ? _mox->exitCode() : -1;
}

// waitForFinished also collects the exit, so moxRunning is false afterwards without another turn
// of the event loop.
void MoxSystem::killMox()
{
    if (!moxRunning())
        return;
    noteRealTime();
    ::kill(pid_t(_mox->processId()), SIGKILL);
    _mox->waitForFinished(10000);
}

// A signal that mox handles and answers with a normal exit gives its exit code; one that ends the
// process directly counts as a crash and gives -1.
int MoxSystem::signalMox(int signal, std::chrono::milliseconds timeout)
{
    if (!moxRunning())
        return -1;
    sendSignal(signal);
    return waitForExit(timeout);
}

void MoxSystem::sendSignal(int signal)
{
    // Without a process processId is 0, and kill with 0 would signal the test's own process group.
    if (!moxRunning())
        return;
    noteRealTime();
    ::kill(pid_t(_mox->processId()), signal);
}

// Each value is replaced only when a new one was obtained, so a call on a hung or ending mox keeps
// the earlier reading.
void MoxSystem::noteRealTime()
{
    std::string answer;
    if (grv4sim::sendControlCommand(controlSocket().toStdString(), "clock", answer)
        && answer.rfind("ok", 0) == 0)
        _boardClock = answer;
    // The device threads' scheduling as the kernel has it: policy and real-time priority, fields 41 and 40
    // of a task's stat.
    QStringList threads;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(_mox->processId());
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
        // A thread may end between the listing and this open; it is passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name stands in parentheses and may itself contain spaces or parentheses, so its end
        // is the last closing one in the line.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        const QByteArray name = line.mid(open + 1, close - open - 1);
        if (open < 0 || close < open || (name != "TavinMain" && name != "AudioThread"))
            continue;
        // The split starts after the name at field 3, so field n has index n - 3: priority, field
        // 40, is at 37 and policy, field 41, at 38.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 38)
            threads << QStringLiteral("%1 %2 %3")
                           .arg(QString::fromLatin1(name),
                               fields[38].toInt() == SCHED_FIFO
                                   ? QStringLiteral("FIFO")
                                   : QStringLiteral("policy ") + QString::fromLatin1(fields[38]),
                               QString::fromLatin1(fields[37]));
    }
    if (!threads.isEmpty())
        _deviceThreads = threads.join(QStringLiteral(", "));
}

QString MoxSystem::timing()
{
    if (moxRunning())
        noteRealTime();
    const QString log = moxLog();
    const int refused = log.count(QStringLiteral("Failed to set thread realtime priority"));
    const int missed = log.count(QStringLiteral("WaitForInterrupt failed with"));
    const int dropped = log.count(QStringLiteral("Recording stopped due to dropped frame"))
        + log.count(QStringLiteral("Playback stopped due to dropped frame"))
        + log.count(QStringLiteral("Playback continued after dropped frame"));
    const QRegularExpressionMatch late
        = QRegularExpression(QStringLiteral(" late (\\d+) .* priority realtime"))
              .match(QString::fromStdString(_boardClock));
    QString text
        = QStringLiteral(
            "board clock: %1\nrecorder: device threads %2 (%3 refused real-time priority), %4 frame "
            "interrupts waited for in vain (WaitForInterrupt failed), %5 dropped frames")
              .arg(_boardClock.empty() ? QStringLiteral("not asked") : QString::fromStdString(_boardClock),
                  _deviceThreads.isEmpty() ? QStringLiteral("not seen") : _deviceThreads)
              .arg(refused)
              .arg(missed)
              .arg(dropped);
    // Needs exactly two entries under SCHED_FIFO: "TavinMain FIFO 99, AudioThread FIFO 99" counts
    // 2, while a thread not seen or under another policy makes it fail.
    const bool realTime = _deviceThreads.count(QStringLiteral("FIFO")) == 2 && refused == 0;
    if (dropped > 0 && late.hasMatch() && late.captured(1) == QLatin1String("0") && realTime)
        text += QStringLiteral(
            "\nA picture was dropped with the board's clock on time and the device's threads at "
            "real-time priority: a fault of the recorder.");
    return text;
}

// Unlike shutdown this does not ask for a running mox, so it also gives the status of one that has
// already ended.
int MoxSystem::waitForExit(std::chrono::milliseconds timeout)
{
    if (!_mox)
        return -1;
    if (!recordertest::waitUntil([&] { return !moxRunning(); }, timeout)) {
        killMox();
        return -1;
    }
    return _mox->exitStatus() == QProcess::NormalExit ? _mox->exitCode() : -1;
}

QString MoxSystem::moxOutput()
{
    // readAll empties the process's buffer, so what was read is collected in _output and a later
    // call still returns it.
    if (_mox)
        _output += _mox->readAll();
    return QString::fromLocal8Bit(_output);
}

QString MoxSystem::moxLog() const
{
    QFile file(_root + QStringLiteral("/var/log/mox.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// 0 also stands for a missing client, so it cannot be told from a parameter whose value is 0.
unsigned MoxSystem::get(eParam_t id)
{
    return _config ? _config->GetUInt32(id) : 0;
}

bool MoxSystem::set(eParam_t id, unsigned value)
{
    return _config && _config->SetUInt32(id, value);
}

bool MoxSystem::waitParam(eParam_t id, unsigned value, std::chrono::milliseconds timeout)
{
    // Looks at the current value on each poll, so a state that comes and goes between two polls is
    // missed.
    return recordertest::waitUntil([&] { return get(id) == value; }, timeout);
}

QStringList MoxSystem::movies() const
{
    QStringList found;
    QDirIterator it(media(), {QStringLiteral("*.mov")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    // The iterator promises no order; sorting lets tests rely on positions.
    found.sort();
    return found;
}
