// The recorder's start-up with a stand-in controller, run by the start-up tests as a process.
// It writes "$ZEL_SYSROOT/probe.ready" once its event loop runs; with MOX_PROBE_SLOW_SHUTDOWN set
// its shutdown takes a minute (long enough for a loaded machine to send the second signal).
#include "moxstartup.h"

#include "zel/sysroot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cstdlib>

namespace {

class ProbeController : public QObject
{
public:
    explicit ProbeController(bool debug)
    {
        qWarning("probe controller up, debug %d", int(debug));
        QTimer::singleShot(0, this, [] {
            QFile ready(QString::fromStdString(zel::sysPath("/probe.ready")));
            ready.open(QIODevice::WriteOnly);
        });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [] {
            if (!std::getenv("MOX_PROBE_SLOW_SHUTDOWN"))
                return;
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 60000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
                QThread::msleep(10);
            }
        });
    }
};

} // namespace

int main(int argc, char** argv)
{
    return runMox(argc, argv, [](bool debug) { return std::make_unique<ProbeController>(debug); });
}
