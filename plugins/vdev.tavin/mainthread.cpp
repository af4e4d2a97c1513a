/*
 * Brings the board up on the device thread and takes it down again. Start-up creates the board
 * object, takes the process-wide device mutex, has init() check the firmware and open the board,
 * and makes the helpers last. Clean-up ends the helper threads first, then closes the board, then
 * releases the mutex. _boardOpen and _holdsDeviceMutex record how far start-up got, so clean-up
 * can follow a start-up that failed half-way.
 */
#include "mainthread.h"

#include "audiothread.h"
#include "firmware.h"
#include "mainthreadstats.h"
#include "metadatagenerator.h"
#include "rawcapture.h"
#include "tavindevice.h"

#include "dax.h"
#include "daxlog.h"
#include "daxlogstream.h"
#include "daxtimer.h"

#include "zel/sysroot.h"

#include <QFileInfo>
#include <QMutex>
#include <QProcess>

namespace {

constexpr const char* kMainthreadSource = "mainthread";
// How long the firmware diagnostic may run before it is given up.
constexpr int kFirmwareDiagMs = 60000;

// Made when the plug-in is loaded, gone at process exit.
QMutex deviceMutexInstance;

// Logs the connect text when a connection cannot be made.
#define MAIN_CONNECT(sender, signal, receiver, member)                                                       \
    do {                                                                                                     \
        if (!QObject::connect(sender, signal, receiver, member))                                             \
            daxLogOutput(DaxLogWarning, kMainthreadSource, __LINE__, "FAILED: %s\n",                         \
                "connect(" #sender ", " #signal ", " #receiver ", " #member ")");                            \
    } while (0)

} // namespace

MainThread::MainThread()
{
    // The variable only has to exist: an empty value or 0 also turns the statistics on. Without it
    // _stats stays null, which deviceRead() tests for.
    if (qEnvironmentVariableIsSet("TAVIN_STATS_ENABLE"))
        _stats = new MainThreadStats(this);
}

MainThread::~MainThread()
{
    // Null after deviceCleanup() has left the board object to a helper that is still running; the
    // delete then does nothing.
    delete _dev;
}

QMutex& MainThread::deviceMutex()
{
    return deviceMutexInstance;
}

void MainThread::deviceStartup()
{
    Dax::setCurrentThreadName(QStringLiteral("TavinMain"));
    daxLogOutput(DaxLogInfo, kMainthreadSource, __LINE__, "Started Tavin MainThread\n");

    _dev = new TavinDevice(this);
    MAIN_CONNECT(
        _dev, SIGNAL(alarmTriggered(const DaxAlarm&)), this, SIGNAL(alarmTriggered(const DaxAlarm&)));

    bool result = false;
    // Waits at most _deviceMutexWaitMs for an earlier device thread to let go of the board. On a
    // timeout init() is never called, so neither firmware nor board is touched.
    if (!deviceMutex().tryLock(_deviceMutexWaitMs)) {
        daxLogOutput(DaxLogError, kMainthreadSource, __LINE__, "Failed to get device mutex\n");
    } else {
        // Set before init(), so that deviceCleanup() also releases the mutex when init() fails.
        _holdsDeviceMutex = true;
        result = init();
    }

    // Helpers read the board object's tracks: they come only with an open board.
    if (result)
        createHelpers();

    daxLogOutput(DaxLogInfo, kMainthreadSource, __LINE__, "Setup is done\n");
    // Emitted on failure too, with code 22 instead of 0, so whoever waits for the set-up gets an
    // answer either way.
    emit setupIsDone(DaxError(result ? 0 : 22));

    Dax::setCurrentThreadPriority(true, -1);
}

void MainThread::createHelpers()
{
    if (!_metadataGenerator) {
        _metadataGenerator = new MetadataGenerator;
        MAIN_CONNECT(_metadataGenerator, SIGNAL(raiseVFRAlarm(bool)), this, SIGNAL(raiseVFRAlarm(bool)));
        MAIN_CONNECT(_metadataGenerator, SIGNAL(vfrRateChanged(int)), this, SIGNAL(vfrRateChanged(int)));
        // Comes after the connections, so that a signal raised during initialization is already
        // passed on.
        _metadataGenerator->Initialize(_dev);
    }

    const DaxVideoDeviceSetup setup = currentSetup();
    // Without audio _audioThread stays null, and the capture code then neither waits for sound nor
    // reads it.
    if (setup.hasAudio()) {
        _audioThread = new AudioThread(_dev);
        MAIN_CONNECT(_audioThread, SIGNAL(flushed(const DaxMetadataHash&)), this,
            SLOT(childThreadFlushed(DaxMetadataHash)));
        MAIN_CONNECT(_audioThread, SIGNAL(readFromHardwareFailed(const DaxError&)), this,
            SIGNAL(readFromHardwareFailed(const DaxError&)));
        MAIN_CONNECT(_audioThread, SIGNAL(writeToHardwareFailed(const DaxError&, const DaxFrame&)), this,
            SIGNAL(writeToHardwareFailed(const DaxError&, const DaxFrame&)));
        _audioThread->start(setup);
    }

    if (_dev->useRawConvert) {
        if (!_rawCapture) {
            _rawCapture = new RawCapture;
            _rawCapture->Init(_dev);
        }
        if (_audioThread)
            MAIN_CONNECT(_audioThread,
                SIGNAL(AudioDataReadyForDMA(quint32, quint32, quint32, quint32, quint32)), _rawCapture,
                SLOT(AudioDataReadyForDMA(quint32, quint32, quint32, quint32, quint32)));
        MAIN_CONNECT(_metadataGenerator,
            SIGNAL(AncillaryDataReadyForDMA(quint32, quint32, quint32, quint32, quint32)), _rawCapture,
            SLOT(AncillaryDataReadyForDMA(quint32, quint32, quint32, quint32, quint32)));
        MAIN_CONNECT(this, SIGNAL(hardwareDataAvailable(quint32, quint32, quint32)), _rawCapture,
            SLOT(BayerDataReadyForDMA(quint32, quint32, quint32)));
        MAIN_CONNECT(this, SIGNAL(startClip()), _rawCapture, SLOT(StartClip()));
        MAIN_CONNECT(this, SIGNAL(nameClip(const QString&, const QString&)), _rawCapture,
            SLOT(NameClip(QString, QString)));
        MAIN_CONNECT(this, SIGNAL(endClip()), _rawCapture, SLOT(EndClip()));
        if (!_rawThread) {
            _rawThread = new QThread(this);
            _rawThread->start(QThread::InheritPriority);
            // The connections above are automatic ones, which look at the receiver's thread when a
            // signal is emitted. After this move the slots of _rawCapture therefore run in
            // _rawThread. Qt only moves objects without a parent, so _rawCapture must not be given
            // one.
            _rawCapture->moveToThread(_rawThread);
        }
    }
}

bool MainThread::init()
{
    _frameCount = 0;
    _pendingFlushes = 0;
    _lastBufferNumber = 0;

    // Loading is the default. The value goes through toInt(), which gives 0 for text that is no
    // number: unset or "1" loads, while "0", "no" and an empty value skip the firmware step.
    const bool load = !(qEnvironmentVariableIsSet("TAVIN_LOAD_FIRMWARE")
        && qEnvironmentVariable("TAVIN_LOAD_FIRMWARE").toInt() == 0);
    if (load && !loadFirmware())
        return false;
    if (!_dev)
        return false;

    if (_dev->open(0, currentSetup(), _inputState)) {
        // Set only after open() has succeeded and before inputChanged(), because openDevice()
        // returns null to its callers until this flag is up.
        _boardOpen = true;
        inputChanged(0, _inputState);
        return true;
    }
    daxLogOutput(DaxLogError, kMainthreadSource, __LINE__, "Device init failed\n");
    return false;
}

bool MainThread::loadFirmware()
{
    if (!_dev)
        return false;

    Firmware firmware;
    const QString current = firmware.current();
    const QStringList required = _dev->requiredFirmware(currentSetup());
    if (required.isEmpty()) {
        daxLogOutput(DaxLogError, kMainthreadSource, __LINE__, "Got an empty list of required firmware.\n");
        return false;
    }
    DaxLogStream(kMainthreadSource, __LINE__, DaxLogInfo, DaxLog::defaultLog())
        << QStringLiteral("Current Firmware: %1, Requires: %2").arg(current, required.join(' '));
    // Each entry of the list is good enough, and the first is the one to load. With A and B
    // required, a board running B is left alone, while one running C gets A.
    if (required.contains(current))
        return true;

    const QString name = required.first();
    DaxLogStream(kMainthreadSource, __LINE__, DaxLogInfo, DaxLog::defaultLog())
        << QStringLiteral("Loading firmware '%1'").arg(name);
    emit firmwareLoading(name, false);
    TavinDevice::preFirmwareUpdate(name);

    bool loaded = false;
    int loads = 0;
    // A load counts only when load() succeeds and at least one device then shows up, after a pause
    // of 200 ms. If the first load succeeds but no device appears, loaded stays false and the
    // second round starts; after the third the loop gives up.
    while (loads < 3 && !loaded) {
        ++loads;
        DaxTimer timer;
        timer.start();
        const bool ok = firmware.load(name);
        timer.stop();
        daxLogOutput(DaxLogInfo, kMainthreadSource, __LINE__, "Firmware took %.3lf seconds to load\n",
            timer.time().toDouble());
        QThread::msleep(200);
        loaded = ok && TavinDevice::devicesAvailable() >= 1;
    }
    if (loaded && loads > 1)
        daxLogOutput(DaxLogWarning, kMainthreadSource, __LINE__,
            "!! TOOK %d FIRMWARE LOADS TO GET DEVICE TO SHOW UP !!!\n", loads);

    // Runs before the result is looked at, so the preparation and the first firmwareLoading()
    // signal get their counterpart even when every load failed.
    TavinDevice::postFirmwareUpdate(name);
    emit firmwareLoading(name, true);

    if (!loaded) {
        DaxLogStream(kMainthreadSource, __LINE__, DaxLogError, DaxLog::defaultLog())
            << QStringLiteral("Failed to load firmware '%1'").arg(name);
        return false;
    }

    const QString diag = QString::fromStdString(zel::sysPath("/usr/local/bin/firmware_diag"));
    const QFileInfo diagInfo(diag);
    if (diagInfo.exists() && diagInfo.isExecutable()) {
        daxLogOutput(DaxLogInfo, kMainthreadSource, __LINE__, "Running firmware diag\n");
        QProcess process;
        process.start(diag, {name});
        // A diagnostic that cannot be started is passed over. Its exit code is not read, so it has
        // no say in whether loadFirmware() succeeds.
        if (process.waitForStarted() && !process.waitForFinished(kFirmwareDiagMs)) {
            daxLogOutput(DaxLogError, kMainthreadSource, __LINE__, "Firmware diag did not end within %d ms\n",
                kFirmwareDiagMs);
            process.kill();
            // Lets the killed process end before the QProcess object goes out of scope.
            process.waitForFinished();
        }
    }

    const FirmwareInfo info = firmware.info(name);
    DaxLogStream(kMainthreadSource, __LINE__, DaxLogInfo, DaxLog::defaultLog())
        << QStringLiteral("Loaded Firmware '%1': %2 %3 %4 %5")
               .arg(name, info.date, info.time, info.partName, info.md5);
    return true;
}

void MainThread::deviceCleanup()
{
    if (_rawThread) {
        _rawThread->quit();
        // quit() takes effect only when the running slot returns to the event loop. The thread
        // gets 1 second for that, then Shutdown() is called on the capture object and 5 more
        // seconds are allowed.
        if (!_rawThread->wait(1000)) {
            if (_rawCapture)
                _rawCapture->Shutdown();
            if (!_rawThread->wait(5000))
                daxLogOutput(
                    DaxLogError, kMainthreadSource, __LINE__, "Wait for raw thread exit quit failed.\n");
        }
    }
    // A helper thread that did not end is left running with what it uses, never freed under it.
    const bool rawEnded = !_rawThread || _rawThread->isFinished();
    if (_rawThread) {
        // Qt aborts the program when a running QThread is destroyed. Removing the parent keeps a
        // thread that did not end from being deleted together with this object.
        if (rawEnded)
            delete _rawThread;
        else
            _rawThread->setParent(nullptr);
        _rawThread = nullptr;
    }
    if (_rawCapture) {
        if (rawEnded)
            delete _rawCapture;
        _rawCapture = nullptr;
    }
    delete _metadataGenerator;
    _metadataGenerator = nullptr;

    bool audioEnded = true;
    if (_audioThread) {
        _audioThread->quit();
        if (!_audioThread->wait(5000)) {
            daxLogOutput(DaxLogError, kMainthreadSource, __LINE__, "Wait for audio thread failed\n");
            audioEnded = false;
        } else {
            delete _audioThread;
        }
        _audioThread = nullptr;
    }

    // Lowered before the board is closed, so that openDevice() hands out no pointer to a board
    // about to close.
    _boardOpen = false;
    if (_dev && (!audioEnded || !rawEnded)) {
        // A helper still uses the board object: it stays open and is never freed.
        _dev->setParent(nullptr);
        // With parent and pointer both gone, neither the close() below nor the destructor can
        // reach the object.
        _dev = nullptr;
    }
    if (_dev && _dev->isOpen())
        _dev->close();
    // Released after close(), so the next device thread does not open a board that this one is
    // still closing. A QMutex must be unlocked by the thread that locked it, so start-up and
    // clean-up have to run in the same thread.
    if (_holdsDeviceMutex) {
        _holdsDeviceMutex = false;
        deviceMutex().unlock();
    }
    daxLogOutput(DaxLogInfo, kMainthreadSource, __LINE__, "Ended Tavin MainThread\n");
}
