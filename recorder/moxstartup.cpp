// Start-up of the recorder daemon up to its event loop: run mode, log file, detaching, the
// single-instance lock, signals, the framework; the controller is made by the caller's factory.
#include "moxstartup.h"

#include "signalrelay.h"
#include "vtrstate.h"

#include "dax.h"
#include "daxlockfile.h"
#include "daxlog.h"
#include "daxlogstream.h"
#include "mirex/daemonutils.h"
#include "zel/sysroot.h"

#include <QCoreApplication>
#include <QObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Brings the process up in an order the later steps depend on, runs the event loop and takes the
// controller down again. runMox reads the switches, detaches and takes the lock before it creates
// the application, the log, the memory pool and the controller, so a refused second start ends
// before any of these exist. Once installed there, this handler carries Qt's messages into the
// same log as the daemon's own.
void localQtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    int level = DaxLogInfo;
    switch (type) {
    case QtWarningMsg:
        level = DaxLogWarning;
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        level = DaxLogError;
        break;
    default:
        break;
    }
    {
        // The inner scope ends the stream's life before a fatal message reaches std::abort(),
        // which runs no destructors.
        DaxLogStream("main", __LINE__, level, DaxLog::defaultLog()) << message;
    }
    if (type == QtFatalMsg)
        std::abort();
}

void registerMetaTypes()
{
    qRegisterMetaType<VtrState>("VtrState");
}

int runMox(int argc, char** argv, const MoxControllerFactory& makeController)
{
    // Declared first and so destroyed last, after the controller and the application.
    DaxLockFile lockFile(QString::fromStdString(zel::sysPath("/var/lock/mox.lock")));

    bool debug = false;
    bool foreground = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "-D") == 0)
            debug = true;
        else if (std::strcmp(argv[i], "-d") == 0)
            foreground = true;
    }
    const bool daemon = !debug && !foreground;

    QString logPath;
    // A true return with an empty value selects /mox.log. If logPath is still empty when the log
    // is opened below, the output goes to /dev/null.
    if (readKernelCmdLine(QStringLiteral("mox_log"), &logPath) && logPath.isEmpty())
        logPath = QStringLiteral("/mox.log");

    SignalRelay::prepare();
    if (daemon)
        Daemonizer::detach("Mox");
    // The lock comes before the pid file: a second start must not overwrite the running one's.
    if (!lockFile.lock()) {
        std::fprintf(stderr, "Failed to lock lockfile (%s).  It looks like process %d currently owns it\n",
            lockFile.filename().toLocal8Bit().constData(), lockFile.whoHasLock());
        return 1;
    }
    if (daemon)
        Daemonizer::setupSignalHandler("Mox", SignalRelay::handleDaemonizerSignal, nullptr, true);

    qInstallMessageHandler(localQtMessageHandler);
    QCoreApplication app(argc, argv);
    if (debug)
        SignalRelay::setupSignals();
    else if (foreground)
        SignalRelay::setupQuitSignals();
    SignalRelay relay;
    QObject::connect(&relay, &SignalRelay::quitRequested, &app, [] { QCoreApplication::exit(0); });
    QCoreApplication::setApplicationName(QStringLiteral("mox"));

    daxLogOpenFile(logPath.isEmpty() ? QStringLiteral("/dev/null")
                                     : QString::fromStdString(zel::sysPath(logPath.toStdString())));
    daxLogOpenDisplay();
    daxLogSetLevel(debug ? DaxLogDebug : DaxLogWarning);

    (void)!nice(-40);
    Dax::init(Dax::CreatePool);
    Dax::setOOMAdjust(-17);
    // Multiplied before dividing, as 45 / 100 alone is 0 in whole numbers: 8000000000 bytes of
    // memory give a reserve of 3600000000.
    const quint64 reserve = Dax::totalSystemMemorySize() * 45 / 100;
    daxLogOutput(DaxLogInfo, "main", __LINE__, "Reserving %llu bytes for memory pool\n",
        static_cast<unsigned long long>(reserve));
    Dax::poolReserve(reserve);
    registerMetaTypes();

    std::unique_ptr<QObject> controller = makeController(debug);
    const int code = app.exec();
    if (daemon && code == 0)
        Daemonizer::setDone();
    // Destroyed here, while the application object, the relay and the lock still exist.
    controller.reset();
    return code;
}
