// The controller's life cycle: building and wiring the recorder, the initial replay, the command line
// and the orderly shutdown.
#include "mainobject.h"
#include "mainobject_p.h"

#include "alarmhandler.h"
#include "configinterface.h"
#include "configupdater.h"
#include "mediamanager.h"
#include "movierecoverer.h"
#include "moxconsoletarget.h"
#include "moxstartup.h"
#include "vtrobject.h"

#include "daxgetopts.h"
#include "daxlog.h"

#include "mirex/fileutils.h"
#include "paramstore/paramids.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

// Read in this order at start and dispatched like change events; PlayMedia is read twice.
const quint32 initialParams[] = {
    eParamID_MediaAvailable,
    eParamID_MediaDirectory,
    eParamID_RolloverPath,
    eParamID_RolloverEnable,
    eParamID_Loop,
    eParamID_EncodeType,
    eParamID_VideoInput,
    eParamID_AudioInput,
    eParamID_AudioChannels,
    eParamID_SyncSource,
    eParamID_TimecodeDropFrame,
    eParamID_VideoSignalGenFormat,
    eParamID_VideoSignalGenMode,
    eParamID_AudioSignalGenMode,
    eParamID_CameraData,
    eParamID_LUTEnable,
    eParamID_LUTFile,
    eParamID_PlayMedia,
    eParamID_VideoInConvert,
    eParamID_VideoOutConvert,
    eParamID_RecordScanMode,
    eParamID_OutputScanMode,
    eParamID_VideoOutput,
    eParamID_HDMIOutput,
    eParamID_SuperOut,
    eParamID_IntervalRecordEnable,
    eParamID_RecordInterval,
    eParamID_RecordIntervalTime,
    eParamID_AudioInputLevel,
    eParamID_TimecodeSource,
    eParamID_StopOnFrameDrop,
    eParamID_VolumeName,
    eParamID_ReelName,
    eParamID_RecordOnRunningTimecode,
    eParamID_SDIOutputLevelA,
    eParamID_IgnoreInputANC,
    eParamID_HDMIOutputMode,
    eParamID_LUTSelect,
    eParamID_StopOnLossOfVideo,
    eParamID_PlayMedia,
};
// Counts entries, not distinct parameters: PlayMedia's second reading is one of the 40. Adding or
// removing an entry means changing this number too.
static_assert(std::size(initialParams) == 40);

// Limit for the whole wait in waitForTransportShutdown, not for one of its slices.
constexpr int maxShutdownWaitMs = 30000;

} // namespace

namespace {

// The delegating constructor needs a complete Options in a single expression; everything but debug
// keeps its default here.
MainObject::Options optionsFor(bool debug)
{
    MainObject::Options options;
    options.debug = debug;
    return options;
}

} // namespace

MainObject::MainObject(bool debug, QObject* parent)
    : MainObject(optionsFor(debug), parent)
{
}

MainObject::MainObject(const Options& options, QObject* parent)
    : QObject(parent)
    , _options(options)
    , _clips(std::make_unique<MainObjectClips>())
{
    construct();
}

// The order matters. The configuration link comes first because the updater, the clip finder and
// the alarm handler are given it, and the media manager must exist before connectVtr makes it a
// receiver. State is loaded only once the objects are wired, and the transport starts after both
// the stored configuration and the command line have been applied.
void MainObject::construct()
{
    _config = new ConfigInterface(this);
    MOX_CONNECT(_config, SIGNAL(paramChanged(quint32, const QVariant&, const DaxTimeStamp&)), this,
        SLOT(configParamChanged(quint32, const QVariant&, const DaxTimeStamp&)));

    _configUpdater
        = new ConfigUpdater(_config, this, _options.currentTimecodeName, _options.inputTimecodeName);

    _clipFinder = new zel::media::ClipFinder(_config->configObject(), _options.clipCachePrefix);
    // The media scan recovers takes a power cut or a kill left without index.
    _clipFinder->cache.SetRecoveryLog([](bool ok, const std::string& line) {
        // A successful recovery is still logged as a warning, a failed one as an error. The text
        // goes through %s so that a percent sign in a file name is not taken as a format.
        daxLogOutput(ok ? DaxLogWarning : DaxLogError, "mainobject", __LINE__, "%s\n", line.c_str());
    });
    // Off this thread, which serves the transport: a recovery walks a whole take.
    _recoverer = new MovieRecoverer(
        [cache = &_clipFinder->cache](const std::string& path) { return cache->RecoverMovie(path); }, this);
    MOX_CONNECT(_recoverer, SIGNAL(recovered(const QString&)), this, SLOT(movieRecovered(const QString&)));

    _mediaManager = new MediaManager(this);
    MOX_CONNECT(_mediaManager, SIGNAL(shouldRolloverNow()), this, SLOT(startRollover()));
    MOX_CONNECT(_mediaManager, SIGNAL(rolloverCompleted(bool, const QString&, const QString&)), this,
        SLOT(finishRollover(bool, const QString&, const QString&)));
    MOX_CONNECT(_mediaManager, SIGNAL(storageInUse(bool)), _configUpdater, SLOT(setStorageInUse(bool)));
    MOX_CONNECT(_mediaManager, SIGNAL(stopRecordNow()), this, SLOT(stopRecordNow()));
    MOX_CONNECT(_mediaManager, SIGNAL(mediumLost()), this, SLOT(mediumLost()));
    MOX_CONNECT(_mediaManager, SIGNAL(rolloverCompletedByMediaDaemon()), this,
        SLOT(rolloverCompletedByMediaDaemon()));

    _vtr = new VtrObject(this);
    // aboutToQuit comes as the application's event loop is ending, while this object still exists,
    // so the transport can be stopped in order before the destructor runs.
    MOX_CONNECT(qApp, SIGNAL(aboutToQuit()), this, SLOT(shutdown()));
    connectVtr();

    if (_options.debug)
        createKeyboardConsole();

    _config->set(eParamID_TransportState, 1u);
    _config->set(eParamID_RecorderRunning, 1u);

    // Created and connected before loadInitialState, because an alarm emitted while nothing is
    // connected is lost.
    _alarmHandler = new AlarmHandler(this);
    _alarmHandler->setConfigInterface(_config);
    MOX_CONNECT(
        this, SIGNAL(alarmTriggered(const DaxAlarm&)), _alarmHandler, SLOT(handleAlarm(const DaxAlarm&)));
    MOX_CONNECT(
        _vtr, SIGNAL(alarmTriggered(const DaxAlarm&)), _alarmHandler, SLOT(handleAlarm(const DaxAlarm&)));
    MOX_CONNECT(_vtr, SIGNAL(stateChanged(const VtrState&, const VtrState&)), _alarmHandler,
        SLOT(stateChanged(const VtrState&, const VtrState&)));

    loadInitialState();
    // Comes after the replay so that an option has the last word: the clip named with -c replaces
    // the one setInitialClip chose.
    parseCommandLine();
    _vtr->start();

    if (_options.debug)
        startDebugServer();
}

void MainObject::connectVtr()
{
    MOX_CONNECT(_vtr, SIGNAL(vbi(const DaxVbiInfo&)), this, SLOT(vbi(const DaxVbiInfo&)));
    MOX_CONNECT(_vtr, SIGNAL(streamIsOpen(const DaxError&, const DaxStreamInfo&)), this,
        SLOT(vtrStreamIsOpen(const DaxError&, const DaxStreamInfo&)));
    MOX_CONNECT(_vtr, SIGNAL(streamIsClosed()), this, SLOT(vtrStreamIsClosed()));
    MOX_CONNECT(_vtr, SIGNAL(stateChanged(const VtrState&, const VtrState&)), this,
        SLOT(vtrStateChanged(const VtrState&, const VtrState&)));
    MOX_CONNECT(_vtr, SIGNAL(modeChanged(const VtrMode&, const VtrMode&)), this,
        SLOT(vtrModeChanged(const VtrMode&, const VtrMode&)));
    MOX_CONNECT(_vtr, SIGNAL(recordingPicturesStarted()), this, SLOT(vtrRecordingPicturesStarted()));
    MOX_CONNECT(_vtr, SIGNAL(inputFormatChanged(int, const DaxVideoState&)), this,
        SLOT(vtrInputFormatChanged(int, const DaxVideoState&)));
    // The request signals carry non-const references that the slot fills in as its answer. They
    // work only as direct calls, with the answer ready when the emit returns; a queued connection
    // could not deliver it.
    MOX_CONNECT(
        _vtr, SIGNAL(requestRecordStreamDesc(QVariant&)), this, SLOT(generateRecordStreamDesc(QVariant&)));
    MOX_CONNECT(_vtr, SIGNAL(requestPlaybackStreamDesc(QVariant&, int&)), this,
        SLOT(generatePlaybackStreamDesc(QVariant&, int&)));
    MOX_CONNECT(_vtr, SIGNAL(requestRecordInhibit(DaxId&)), this, SLOT(shouldInhibitRecord(DaxId&)));
    MOX_CONNECT(_vtr, SIGNAL(firmwareLoading(const QString&, bool)), this,
        SLOT(firmwareLoading(const QString&, bool)));
    MOX_CONNECT(_vtr, SIGNAL(videoDeviceSetupChanged(const DaxVideoDeviceSetup&)), this,
        SLOT(vtrVideoDeviceSetupChanged(const DaxVideoDeviceSetup&)));
    MOX_CONNECT(_vtr, SIGNAL(raiseVFRAlarm(bool)), this, SLOT(vtrRaiseVFRAlarm(bool)));
    MOX_CONNECT(_vtr, SIGNAL(recordFailedToStart(DaxId&)), this, SLOT(recordFailedToStart(DaxId&)));
    MOX_CONNECT(_vtr, SIGNAL(storageInUse(bool)), _mediaManager, SLOT(setStorageInUse(bool)));
}

// The LUT thread is waited for first, while the members its completion may use still exist.
// Objects created with this as parent are deleted later, by the QObject destructor.
MainObject::~MainObject()
{
    waitForLutLoad();
    stopDebugServer();
    // The recoverer's function holds a pointer to the clip finder's cache, so it has to go before
    // the clip finder.
    delete _recoverer;
    _recoverer = nullptr;
    delete _clipFinder;
    _clipFinder = nullptr;
}

// The parameters are loaded before the lists, and the initial clip is chosen last, when the lists
// have been read.
void MainObject::loadInitialState()
{
    _config->loadParams(initialParams, int(std::size(initialParams)));
    updateAllClips();
    updatePlayList();
    setInitialClip();
}

void MainObject::parseCommandLine()
{
    const QStringList args
        = _options.arguments.isEmpty() ? QCoreApplication::arguments() : _options.arguments;
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Parse Command Line '%s'\n",
        qPrintable(args.join(QLatin1Char(' '))));

    DaxGetOpts opts(args);
    while (opts.getopt("phbsdDlc:")) {
        switch (opts.opt()) {
        case 'b':
            _vtr->enableStreamBenchmark();
            break;
        case 'c': {
            const QString path = opts.optarg();
            // "/a/b/Clip1" has its last slash at 4, giving path "/a/b" and clip "Clip1". A bare
            // "Clip1" gives -1, so the active path is empty and mid(0) keeps the whole name.
            const int slash = path.lastIndexOf(QLatin1Char('/'));
            _mediaManager->setActivePath(slash < 0 ? QString() : path.left(slash));
            setCurrentClip(path.mid(slash + 1));
            break;
        }
        case 'l':
            _vtr->setLooping(true);
            break;
        case 'p':
            _printParams = true;
            break;
        case 's': {
            // The timer repeats every second and belongs to this object; deleting the transport
            // drops the connection, so no later tick reaches it.
            auto* t = new QTimer(this);
            MOX_CONNECT(t, SIGNAL(timeout()), _vtr, SLOT(logStats()));
            t->start(1000);
            break;
        }
        case 'h':
            std::fputs(moxUsage(), stdout);
            std::fflush(stdout);
            // Queued because the command line is read during construction, usually before the
            // event loop runs, when a direct quit would have no effect. Construction still carries
            // on to its end.
            QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
            break;
        default: // -d and -D were used by main
            break;
        }
    }
    // An error is only logged; options handled before it stay in force and the recorder starts.
    if (opts.hasError())
        daxLogOutput(DaxLogError, "mainobject", __LINE__, "Command line parse failure: %s\n",
            qPrintable(opts.errorString()));
}

void MainObject::shutdown()
{
    if (_shutdownDone)
        return;
    // Set before the wait below, whose nested event loop could otherwise let a second call in.
    _shutdownDone = true;
    stopDebugServer();
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Shutting down...\n");
    if (_vtr) {
        _vtr->shutdown();
        waitForTransportShutdown();
    }
    // Kept until the wait is over, so alarms raised while the transport stops are still handled.
    // RecorderRunning is cleared only after the transport itself has been deleted.
    delete _alarmHandler;
    _alarmHandler = nullptr;
    delete _vtr;
    _vtr = nullptr;
    _config->set(eParamID_RecorderRunning, 0u);
    _config->set(eParamID_TransportState, 20u);
}

void MainObject::waitForTransportShutdown()
{
    // Bounded, so a transport that never finishes cannot hold the daemon for ever.
    QElapsedTimer waited;
    waited.start();
    // Completion is tested before each slice, so a transport that has already finished costs no
    // wait, and one whose signal was missed is noticed at the next slice.
    while (!_vtr->isShutdownComplete() && !_shutdownCut) {
        const qint64 left = maxShutdownWaitMs - waited.elapsed();
        if (left <= 0) {
            daxLogOutput(DaxLogError, "mainobject", __LINE__,
                "Transport shutdown did not complete within %d ms, going on\n", maxShutdownWaitMs);
            return;
        }
        // Only this loop's own wake-ups are known; any other end of it is a new request to leave the
        // event loop (a second signal), after which every nested loop would return at once.
        bool woken = false;
        QEventLoop wait;
        QTimer slice;
        slice.setSingleShot(true);
        connect(&slice, &QTimer::timeout, &wait, [&] {
            woken = true;
            wait.quit();
        });
        // The local loop is the context object, so this connection ends with each round and the
        // lambda cannot outlive the variables it captures by reference.
        connect(_vtr, &VtrObject::shutdownIsComplete, &wait, [&] {
            woken = true;
            wait.quit();
        });
        // Slices last 100 ms at most and shrink near the limit: after 29950 ms, 50 ms are left and
        // the slice is 50.
        slice.start(int(qMin<qint64>(left, 100)));
        wait.exec();
        if (!woken)
            endShutdownNow();
    }
}

// Only sets the flag that ends the waiting loop; shutdown then goes on to delete the transport and
// publish the final state. The guard keeps the warning to one line.
void MainObject::endShutdownNow()
{
    if (_shutdownCut)
        return;
    _shutdownCut = true;
    daxLogOutput(DaxLogWarning, "mainobject", __LINE__,
        "Exit requested again during the shutdown, not waiting for the transport\n");
}

// The line is passed in so that the alarm names the place that raised it, not this helper. Once
// shutdown has deleted the alarm handler, its connection is gone and it receives nothing more.
void MainObject::emitAlarm(int id, DaxAlarm::AlarmLevel level, const QString& msg, int line)
{
    emit alarmTriggered(DaxAlarm(DaxId(id), level, msg, QStringLiteral("mainobject"), line));
}
