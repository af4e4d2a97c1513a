// The recorder as it runs on the appliance, for end-to-end tests: an appliance root laid out by
// scripts/sysroot.sh (lock, pid and log directories, loss-of-video clips, the board's kernel side), a
// media directory on a file system of its own (a 2 GB tmpfs under /tmp: mounting needs root), a
// paramstored of its own on free ports (values file in the root), and build/bin/mox -d with the
// plug-ins of the build (vdev.tavin on the simulated board, stm.movie), ZEL_SYSROOT set to the root,
// GRV4SIM_SCENARIO to the scenario file and GRV4SIM_PLAY_LOG to a file in the work directory (the board
// writes a line per played frame).
//
// Use:
//     MoxSystem system;                          // or MoxSystem(scenarioFile)
//     ASSERT_TRUE(system.setUp()) << system.error();
//     ASSERT_TRUE(system.startMox()) << system.moxOutput();   // RecorderRunning 1, TransportState Stop
//     ASSERT_TRUE(system.command(eTransportCommand_Record));
//     ASSERT_TRUE(system.waitState(eTransportState_Record));
//     ...
//     EXPECT_EQ(system.shutdown(), 0);           // TransportCommand 15, mox's exit status
//     system.movies();                           // the *.mov files under the media directory
//
// Several systems may run at once (own ports, root, media directory, shared-memory names through
// MOX_SHM_PREFIX; the debug console is not started, mox runs with -d). Everything made is removed by the
// destructor; mox is killed if still running.
// Parameters can be read and set at any time after setUp (get/set, or config() for the whole client).
#pragma once

#include "paramstore/paramstore.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace paramstore::testing {
class ParamStoreProcess;
}

class MoxSystem
{
public:
    // The scenario file of the simulated board (default: platform/grv4/scenarios/demo-1080i2997.json).
    explicit MoxSystem(QString scenario = defaultScenario());
    ~MoxSystem();
    MoxSystem(const MoxSystem&) = delete;
    MoxSystem& operator=(const MoxSystem&) = delete;

    static QString defaultScenario();
    static QString scenarioFile(const QString& name);  // a file of platform/grv4/scenarios/

    // Lays out the root and media directory, starts the configuration service and sets MediaDirectory.
    bool setUp();
    QString error() const { return _error; }

    // Starts mox -d (again after a shutdown or kill), its board listening on controlSocket(); true once
    // RecorderRunning is 1, the transport is
    // stopped and, with waitForInput, the input detector has published an InputFormat (until then a
    // record command is refused with "No Input"). These three are cleared first: the service keeps what
    // the last run published. Extra environment entries ("NAME=value") are added to mox's environment.
    bool startMox(const QStringList& environment = {}, bool waitForInput = true);
    bool moxRunning() const;
    // The control socket of the simulated board inside mox, and a command to it ("input 1 unplug",
    // "setting lut[0] LoadLUT.0.2" ...): the board's answer, or why there was none.
    QString controlSocket() const { return _root + QStringLiteral("/grv4sim.sock"); }
    std::string board(const std::string& command) const;
    // TransportCommand 15 and the wait for the exit; mox's exit status, -1 when it crashed or hung.
    int shutdown(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // SIGKILL and the wait for it.
    void killMox();
    // Sends the signal (SIGTERM, SIGINT ...) and waits for the exit; mox's exit status, -1 when it was
    // killed by the signal or hung (then it is killed).
    int signalMox(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Sends the signal and returns at once.
    void sendSignal(int signal);
    // Waits for mox to end; its exit status as signalMox gives it.
    int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // What mox printed on standard output and error so far.
    QString moxOutput();
    // The log file of mox ("mox_log=/var/log/mox.log" on the root's kernel command line).
    QString moxLog() const;
    // How the real-time parts kept time in mox's last run, for the message of a failed test: the board's
    // count of frame interrupts it could not deliver on time and the device threads' scheduling (both
    // read while mox runs, and before it is told to end), the frame interrupts the recorder waited for in
    // vain and the pictures it dropped. With the board on time and the device's threads at real-time
    // priority, a dropped picture is the recorder's fault, and the text says so.
    QString timing();

    unsigned get(eParam_t id);
    bool set(eParam_t id, unsigned value);
    bool command(unsigned transportCommand) { return set(eParamID_TransportCommand, transportCommand); }
    bool waitParam(eParam_t id, unsigned value, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool waitState(unsigned transportState, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return waitParam(eParamID_TransportState, transportState, timeout);
    }
    Config* config() const { return _config.get(); }

    QString root() const { return _root; }
    QString media() const { return _media.path(); }
    QString playLog() const { return _work.filePath(QStringLiteral("played.log")); }
    QString shmPrefix() const { return _shmPrefix; }  // MOX_SHM_PREFIX of this system's mox
    // The configuration service's ports (0 before setUp), for other programs of this unit.
    uint16_t configPort() const;
    uint16_t eventsPort() const;
    // The environment a program of this unit runs with: ZEL_SYSROOT, the service's ports, MOX_SHM_PREFIX
    // and GRV4SIM_SCENARIO, as mox gets them ("NAME=value").
    QStringList unitEnvironment() const;
    // Movies under the media directory, in name order.
    QStringList movies() const;

private:
    QString _scenario;
    QString _error;
    QTemporaryDir _work;
    QTemporaryDir _media;
    bool _mediaMounted = false;
    QString _root;
    QString _shmPrefix;
    std::unique_ptr<paramstore::testing::ParamStoreProcess> _service;
    std::unique_ptr<Config> _config;
    std::unique_ptr<QProcess> _mox;
    QByteArray _output;
    std::string _boardClock; // the board's answer to "clock" last asked
    QString _deviceThreads; // "TavinMain FIFO 99, AudioThread FIFO 99" as last seen

    void noteRealTime();
};
