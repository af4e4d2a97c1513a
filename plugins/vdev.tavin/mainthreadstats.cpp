// Counts of the device main thread's work and their rates in the log.
#include "mainthreadstats.h"

#include "daxlog.h"

#include <QTimer>

namespace {

constexpr int kLogMs = 2000;

} // namespace

// _clock has to be declared before _lastLog in the class, because members are initialised in
// declaration order and the first interval starts from a call to it.
MainThreadStats::MainThreadStats(QObject* parent, Clock clock)
    : QObject(parent)
    , _timer(new QTimer(this))
    , _clock(std::move(clock))
    , _lastLog(_clock())
{
    connect(_timer, &QTimer::timeout, this, &MainThreadStats::log);
    _timer->start(kLogMs);
}

MainThreadStats::~MainThreadStats() = default;

void MainThreadStats::vbi()
{
    ++_vbis;
}

void MainThreadStats::read()
{
    ++_reads;
}

void MainThreadStats::write()
{
    ++_writes;
}

// Rates use the measured time, not the nominal interval: 120 VBIs over 2.4 s give 50.000. A clock
// that stood still or went back counts as one second, which avoids dividing by zero.
void MainThreadStats::log()
{
    const DaxTimeStamp now = _clock();
    const double elapsed = (now - _lastLog).toDouble();
    _lastLog = now;
    const double seconds = elapsed > 0.0 ? elapsed : 1.0;
    daxLogOutput(DaxLogInfo, "mainthreadstats", __LINE__,
        "MainThread: vbis: %.3lf reads: %.3lf writes: %.3lf\n", _vbis / seconds, _reads / seconds,
        _writes / seconds);
    _vbis = 0;
    _reads = 0;
    _writes = 0;
}
