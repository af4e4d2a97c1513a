// Key to command: from a switch change written to the simulated panel's window (as grv4simctl press does)
// until the TransportCommand the running panelapp writes reaches a listener of paramstored. The anchor in
// the same run switches the panel's push-button interrupt off through the board's control socket, so only
// the interrupt loop's 1000 ms fallback wake reads the keys. Target: median under 20 ms.
// A key is pressed only once the panel shows, through its lamps, that it has taken the last release and the
// reports in between: a press written before the panel read the release is no change to it, and a Record
// read while it waits for the answer to the last one is not taken, so a pause of fixed length lost the press
// whenever the machine was busy. A slow command shows in the figures; only one that never comes is an error.
#include "moxsystem.h"
#include "panelswitches.h"

#include "grv4sim.h"
#include "paramstore/paramstore.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr unsigned kRecordBit = 1u << 7;
constexpr int kStopLamp = 6;
constexpr int kRecordLamp = 7;
// Long enough that only a command or lamp that never comes runs into it.
constexpr auto kNeverCame = 30s;

class CommandWaiter : public ConfigEventListener
{
public:
    void ParamChanged(eParam_t id, unsigned int value, timeval) override
    {
        if (id != eParamID_TransportCommand)
            return;
        std::lock_guard lock(mutex);
        last = value;
        at = std::chrono::steady_clock::now();
        wake.notify_all();
    }
    void ParamChanged(eParam_t, std::string, timeval) override { }

    std::mutex mutex;
    std::condition_variable wake;
    unsigned last = 0;
    std::chrono::steady_clock::time_point at;
};

// The unit: a laid-out root with its own paramstored (no recorder: the bench plays its reports) and
// panelapp with its board's control socket.
struct Unit
{
    MoxSystem system;
    QProcess panel;
    std::string error;

    bool start()
    {
        if (!system.setUp()) {
            error = system.error().toStdString();
            return false;
        }
        system.set(eParamID_TransportState, eTransportState_Stopped);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : system.unitEnvironment())
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        env.insert(QStringLiteral("GRV4SIM_CONTROL"), controlSocket());
        // This process writes the switch register of the unit's window, and listens to its service.
        for (const char* name : {"ZEL_SYSROOT", "ZEL_PARAMSTORE_PORT", "ZEL_PARAMSTORE_EVENTS_PORT"})
            setenv(name, env.value(QString::fromLatin1(name)).toLocal8Bit().constData(), 1);
        panel.setProcessEnvironment(env);
        panel.setProcessChannelMode(QProcess::MergedChannels);
        panel.setStandardOutputFile(system.root() + QStringLiteral("/panelapp.out"));
        panel.start(QStringLiteral(ZEL_BUILD_DIR "/bin/panelapp"), {});
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (system.get(eParamID_PanelUIState) != 3) {
            if (!panel.waitForStarted(0) && panel.state() == QProcess::NotRunning) {
                error = "panelapp did not start";
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                error = "panelapp did not come up";
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    ~Unit()
    {
        if (panel.state() != QProcess::NotRunning) {
            panel.kill();
            panel.waitForFinished(5000);
        }
    }
    QString controlSocket() const { return system.root() + QStringLiteral("/panel.sock"); }
    // Whether the panel's lamp is lit, as its I2C stand-in's state file shows it.
    bool lit(int lamp) const
    {
        const int nibble = panelswitches::lamp(
            (system.root() + QStringLiteral("/var/run/i2c-0.state")).toStdString(), lamp);
        return nibble != 0xF && nibble != -1;
    }
    // Waits until the lamps show the transport state: the panel has taken the report and every key change
    // before it.
    bool lampsShow(unsigned transportState) const
    {
        const int on = transportState == eTransportState_Record ? kRecordLamp : kStopLamp;
        const int off = on == kRecordLamp ? kStopLamp : kRecordLamp;
        const auto deadline = std::chrono::steady_clock::now() + kNeverCame;
        while (!(lit(on) && !lit(off))) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    bool board(const std::string& command) const
    {
        std::string answer;
        return grv4sim::sendControlCommand(controlSocket().toStdString(), command, answer)
            && answer.rfind("ok", 0) == 0;
    }
};

void keyToCommand(benchmark::State& state, bool interrupt)
{
    Unit unit;
    if (!unit.start()) {
        state.SkipWithError(unit.error.c_str());
        return;
    }
    std::unique_ptr<Config> events(GetMappingConfig("udp", true, true));
    CommandWaiter waiter;
    if (!events || !events->AddListener(&waiter)) {
        state.SkipWithError("no listener on paramstored");
        return;
    }
    // The panel's board opens its control socket when the panel first touches it.
    bool answered = false;
    for (int i = 0;
         i < 200 && !(answered = unit.board(interrupt ? "buttons interrupt on" : "buttons interrupt off"));
         ++i)
        std::this_thread::sleep_for(25ms);
    if (!answered) {
        state.SkipWithError("the panel's board control socket does not answer");
        return;
    }
    // The Stop lamp lights with the first report, when the transport takes keys.
    if (!unit.lampsShow(eTransportState_Stopped)) {
        state.SkipWithError("the panel does not show the stopped transport");
        return;
    }
    std::vector<double> millis;
    for (auto _ : state) {
        {
            std::lock_guard lock(waiter.mutex);
            waiter.last = 0;
        }
        const auto start = std::chrono::steady_clock::now();
        panelswitches::write(0, kRecordBit);
        std::unique_lock lock(waiter.mutex);
        if (!waiter.wake.wait_for(
                lock, kNeverCame, [&] { return waiter.last == eTransportCommand_Record; })) {
            state.SkipWithError("no TransportCommand Record within 30 s of the press");
            break;
        }
        millis.push_back(std::chrono::duration<double, std::milli>(waiter.at - start).count());
        lock.unlock();
        state.PauseTiming();
        // Release, and report recording and then stopped as the recorder would, so that the panel is back
        // in its stopped state for the next press. The Record lamp lights once the panel has taken the
        // release as well as the report (it holds a report while the key is down).
        panelswitches::write(kRecordBit, 0);
        unit.system.set(eParamID_TransportState, eTransportState_Record);
        if (!unit.lampsShow(eTransportState_Record)) {
            state.SkipWithError("the panel does not show the recording");
            break;
        }
        unit.system.set(eParamID_TransportCommand, 0);
        unit.system.set(eParamID_TransportState, eTransportState_Stopped);
        if (!unit.lampsShow(eTransportState_Stopped)) {
            state.SkipWithError("the panel does not show the stop");
            break;
        }
        state.ResumeTiming();
    }
    events->RemoveListener(&waiter);
    std::sort(millis.begin(), millis.end());
    if (!millis.empty()) {
        state.counters["median_ms"] = millis[millis.size() / 2];
        state.counters["p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
        state.counters["min_ms"] = millis.front();
        state.counters["max_ms"] = millis.back();
    }
}

const bool smoke = std::getenv("ZEL_BENCH_SMOKE") != nullptr;

void BM_KeyToCommand(benchmark::State& state)
{
    keyToCommand(state, true);
}
BENCHMARK(BM_KeyToCommand)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(smoke ? 3 : 100);

// The anchor: the 1000 ms fallback wake alone.
void BM_KeyToCommandFallbackWakeOnly(benchmark::State& state)
{
    keyToCommand(state, false);
}
BENCHMARK(BM_KeyToCommandFallbackWakeOnly)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(smoke ? 2 : 20);

} // namespace
