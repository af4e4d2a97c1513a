/*
 * Runs one device main thread for each set-up, next to an input detector that outlives the
 * set-ups. setup() closes the previous run and open() wires and starts a new thread, whose signals
 * come back through a link object; the answer arrives later in _setupIsDone(), which also starts
 * the vbi thread. Frames are read and written by direct calls to the device thread. Clip name,
 * reel name, transport state and the state of input 0 are kept here, so a new thread starts with
 * them. Two flags mark an unanswered set-up or flush, and close() answers whichever is still open.
 */
#include "engine.h"

#include "daxlog.h"
#include "devicethreadlink.h"
#include "inputdetector.h"
#include "mainthread.h"
#include "vbithread.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace vdev_tavin {

namespace {

// Property ids. The first three can be set and read back; kJamTCG can only be set, and
// getProperty() answers it with 95.
constexpr int kCurrentClipName = 19;
constexpr int kTransportState = 22;
constexpr int kCurrentReelName = 23;
constexpr int kJamTCG = 24;

// A device main thread that did not end in time is never freed while it runs: it waits here until a
// later close finds it finished.
QMutex abandonedMutex;
// Shared by all engines in the process and touched only with abandonedMutex held.
QList<MainThread*> abandoned;

// Never waits: a thread that is still running stays in the list for the next call. Takes
// abandonedMutex itself, and that mutex is not recursive, so a caller must not hold it.
void reapAbandoned()
{
    QMutexLocker lock(&abandonedMutex);
    for (auto it = abandoned.begin(); it != abandoned.end();) {
        if ((*it)->isFinished()) {
            delete *it;
            it = abandoned.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

// Logs the connect text when a connection cannot be made.
#define ENGINE_CONNECT(sender, signal, receiver, member, type)                                                  \
    do {                                                                                                        \
        if (!connect(sender, signal, receiver, member, type))                                                   \
            daxLogOutput(DaxLogWarning, "engine", __LINE__, "FAILED: %s\n",                                     \
                         "connect(" #sender ", " #signal ", " #receiver ", " #member ")");                      \
    } while (0)

Engine::Engine(const QString& name, QObject* parent)
    : Engine(name, parent, new InputDetector)
{
}

// Takes ownership of the detector: it is deleted at once if its init fails, otherwise by the
// destructor after its thread has ended.
Engine::Engine(const QString& name, QObject* parent, InputDetector* detector)
    : DaxVideoDeviceEngine(parent)
    , _name(name)
{
    startDetector(detector);
}

// Can block for up to 5 s on the detector's thread and then for _threadWaitMs in close().
Engine::~Engine()
{
    bool detectorStopped = true;
    if (_inputThread) {
        _inputThread->quit();
        if (!_inputThread->wait(5000)) {
            daxLogOutput(DaxLogError, "engine", __LINE__, "Input thread wait failed!\n");
            detectorStopped = false;
        }
    }
    // Deleted before close(): a device thread blocked in a firmware notice to the detector is
    // released when the detector's pending events are dropped. Otherwise it would wait for an
    // event loop that has already ended, and the wait in close() would time out.
    if (detectorStopped)
        delete _inputDetector;
    // close() may still emit signals; a listener that calls back into the engine then finds no
    // detector instead of a freed one.
    _inputDetector = nullptr;
    close();
    if (!detectorStopped && _inputThread) {
        // Still running: leave the thread and its detector to run out rather than free them in use.
        _inputThread->setParent(nullptr);
        _inputThread = nullptr;
    }
}

int Engine::abandonedThreads()
{
    // Done before the lock below, because it locks the same mutex.
    reapAbandoned();
    QMutexLocker lock(&abandonedMutex);
    return int(abandoned.size());
}

void Engine::startDetector(InputDetector* detector)
{
    bool ok = false;
    // Called directly while the detector is still on this thread, so the result is known at once.
    // If the slot cannot be invoked, ok stays false and counts as a failed init.
    QMetaObject::invokeMethod(detector, "init", Qt::DirectConnection, Q_RETURN_ARG(bool, ok), Q_ARG(int, 0));
    if (!ok) {
        daxLogOutput(DaxLogError, "engine", __LINE__, "Input detector init failed!\n");
        delete detector;
        return;
    }
    _inputDetector = detector;
    _inputThread = new QThread(this);
    // The connection type is chosen at each emit, so once the detector has moved, its signals
    // arrive here queued.
    ENGINE_CONNECT(_inputDetector, SIGNAL(inputChanged(int, DaxVideoState)), this,
                   SLOT(_inputChanged(int, DaxVideoState)), Qt::AutoConnection);
    ENGINE_CONNECT(_inputDetector, SIGNAL(refInputChanged(int, DaxVideoRefState)), this,
                   SLOT(_refInputChanged(int, DaxVideoRefState)), Qt::AutoConnection);
    // Moved before the thread starts, so that start() runs on the detector's own thread.
    _inputDetector->moveToThread(_inputThread);
    ENGINE_CONNECT(_inputThread, SIGNAL(started()), _inputDetector, SLOT(start()), Qt::AutoConnection);
    // The poll timer belongs to the detector's thread: stopped there as the thread ends, not by the
    // thread that deletes the detector.
    ENGINE_CONNECT(_inputThread, SIGNAL(finished()), _inputDetector, SLOT(stop()), Qt::DirectConnection);
    _inputThread->start(QThread::InheritPriority);
}

// The engine owns the result: close() deletes it, or puts it in the abandoned list if it does not
// end in time.
MainThread* Engine::createMainThread()
{
    return new MainThread;
}

VbiThread* Engine::createVbiThread(int deviceIndex)
{
    return new VbiThread(deviceIndex);
}

// Returns before the device has been set up; the outcome follows in setupIsDone. A call made while
// an earlier set-up is unanswered gets 16 and changes nothing.
DaxError Engine::setup(const DaxVideoDeviceSetup& setup)
{
    if (_setupInProgress) {
        daxLogOutput(DaxLogError, "engine", __LINE__, "Setup is already in progress!\n");
        return DaxError(16);
    }
    // Must come before the flag is raised: close() answers a pending set-up with 16 and would do
    // so for this new one.
    close();
    _setupInProgress = true;
    _setup = setup;
    open();
    daxLogOutput(DaxLogInfo, "engine", __LINE__, "emit setup changed\n");
    emit setupChanged(_setup);
    return DaxError(0);
}

void Engine::open()
{
    // The answer is queued, so it goes out after setup() has emitted setupChanged.
    if (!_inputDetector) {
        // No device thread can run without the detector: the set-up fails instead of never being answered.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // close() may have answered in the meantime. If a further set-up followed, two of
                // these calls are queued: the first answers it and the second finds the flag down.
                if (!_setupInProgress || _thread)
                    return;
                _setupInProgress = false;
                emit setupIsDone(DaxError(22));
            },
            Qt::QueuedConnection);
        return;
    }
    _thread = createMainThread();
    // Handed over before the start; later changes reach the running thread through setProperty()
    // and _inputChanged().
    _thread->setTransportState(_transportState);
    _thread->setCurrentClipName(_clipName);
    _thread->setCurrentReelName(_reelName);
    _thread->setInitialInputState(_inputState);

    // Posted before the device thread starts, so the detector handles it ahead of that thread's
    // firmware notices.
    QMetaObject::invokeMethod(_inputDetector, "setup", Qt::AutoConnection, Q_ARG(DaxVideoDeviceSetup, _setup));

    // A new link for each thread. It is created on the engine's thread, so what the device thread
    // emits is queued to it.
    _link = new DeviceThreadLink(this);
    MainThread* thread = _thread;
    DeviceThreadLink* link = _link;
    InputDetector* detector = _inputDetector;
    // The device thread waits until the detector has handled the notice, then again for the link
    // below, as receivers are served in connection order. Emitting this signal on a receiver's own
    // thread would deadlock.
    ENGINE_CONNECT(thread, SIGNAL(firmwareLoading(const QString&, bool)), detector,
                   SLOT(firmwareLoading(const QString&, bool)), Qt::BlockingQueuedConnection);
    ENGINE_CONNECT(thread, SIGNAL(vfrRateChanged(int)), detector, SLOT(setVFRFPS(int)), Qt::AutoConnection);
    // Everything else reaches the engine through the link, in the order the thread emitted it.
    ENGINE_CONNECT(thread, SIGNAL(setupIsDone(const DaxError&)), link, SIGNAL(setupIsDone(const DaxError&)),
                   Qt::AutoConnection);
    ENGINE_CONNECT(thread, SIGNAL(flushed(const DaxMetadataHash&)), link, SIGNAL(flushed(const DaxMetadataHash&)),
                   Qt::AutoConnection);
    ENGINE_CONNECT(thread, SIGNAL(stateChanged(const QString&)), link, SIGNAL(stateChanged(const QString&)),
                   Qt::AutoConnection);
    ENGINE_CONNECT(thread, SIGNAL(playedKeyFrame(const DaxMetadataHash&)), link,
                   SIGNAL(playedKeyFrame(const DaxMetadataHash&)), Qt::AutoConnection);
    ENGINE_CONNECT(thread, SIGNAL(hardwareStarted()), link, SIGNAL(hardwareStarted()), Qt::AutoConnection);
    ENGINE_CONNECT(thread, SIGNAL(frameDropped()), link, SIGNAL(frameDropped()), Qt::AutoConnection);
    ENGINE_CONNECT(thread, SIGNAL(firmwareLoading(const QString&, bool)), link,
                   SIGNAL(firmwareLoading(const QString&, bool)), Qt::BlockingQueuedConnection);
    ENGINE_CONNECT(thread, SIGNAL(readFromHardwareFailed(const DaxError&)), link,
                   SIGNAL(readFromHardwareFailed(const DaxError&)), Qt::AutoConnection);
    ENGINE_CONNECT(thread, SIGNAL(writeToHardwareFailed(const DaxError&, const DaxFrame&)), link,
                   SIGNAL(writeToHardwareFailed(const DaxError&, const DaxFrame&)), Qt::AutoConnection);
    ENGINE_CONNECT(thread, SIGNAL(raiseVFRAlarm(bool)), link, SIGNAL(raiseVFRAlarm(bool)), Qt::AutoConnection);
    ENGINE_CONNECT(thread, SIGNAL(inputAncDataChanged(const DaxMetadataHash&)), link,
                   SIGNAL(inputAncDataChanged(const DaxMetadataHash&)), Qt::AutoConnection);
    ENGINE_CONNECT(thread, SIGNAL(alarmTriggered(const DaxAlarm&)), link, SIGNAL(alarmTriggered(const DaxAlarm&)),
                   Qt::AutoConnection);

    // Direct, as link and engine share a thread. A second queued step would be posted to the
    // engine itself and would survive the deletion of the link.
    ENGINE_CONNECT(link, SIGNAL(setupIsDone(const DaxError&)), this, SLOT(_setupIsDone(DaxError)), Qt::DirectConnection);
    // Connected ahead of the engine's own flushed signal, so the flag is already down when a
    // listener asks for another flush.
    ENGINE_CONNECT(link, SIGNAL(flushed(const DaxMetadataHash&)), this, SLOT(_flushed(DaxMetadataHash)),
                   Qt::DirectConnection);
    ENGINE_CONNECT(link, SIGNAL(stateChanged(const QString&)), this, SLOT(_updateState(QString)), Qt::DirectConnection);
    ENGINE_CONNECT(link, SIGNAL(playedKeyFrame(const DaxMetadataHash&)), this,
                   SIGNAL(playedKeyFrame(const DaxMetadataHash&)), Qt::DirectConnection);
    ENGINE_CONNECT(link, SIGNAL(flushed(const DaxMetadataHash&)), this, SIGNAL(flushed(const DaxMetadataHash&)),
                   Qt::DirectConnection);
    ENGINE_CONNECT(link, SIGNAL(hardwareStarted()), this, SIGNAL(hardwareStarted()), Qt::DirectConnection);
    ENGINE_CONNECT(link, SIGNAL(frameDropped()), this, SIGNAL(frameDropped()), Qt::DirectConnection);
    ENGINE_CONNECT(link, SIGNAL(firmwareLoading(const QString&, bool)), this, SIGNAL(firmwareLoading(const QString&, bool)),
                   Qt::DirectConnection);
    ENGINE_CONNECT(link, SIGNAL(readFromHardwareFailed(const DaxError&)), this,
                   SIGNAL(readFromHardwareFailed(const DaxError&)), Qt::DirectConnection);
    ENGINE_CONNECT(link, SIGNAL(writeToHardwareFailed(const DaxError&, const DaxFrame&)), this,
                   SIGNAL(writeToHardwareFailed(const DaxError&, const DaxFrame&)), Qt::DirectConnection);
    ENGINE_CONNECT(link, SIGNAL(raiseVFRAlarm(bool)), this, SIGNAL(raiseVFRAlarm(bool)), Qt::DirectConnection);
    ENGINE_CONNECT(link, SIGNAL(inputAncDataChanged(const DaxMetadataHash&)), this,
                   SIGNAL(inputAncDataChanged(const DaxMetadataHash&)), Qt::DirectConnection);
    ENGINE_CONNECT(link, SIGNAL(alarmTriggered(const DaxAlarm&)), this, SIGNAL(alarmTriggered(const DaxAlarm&)),
                   Qt::DirectConnection);

    // Comes last, so that no early signal is emitted before its connection exists.
    _thread->start(_setup);
}

// Ends the current run, blocking for up to _threadWaitMs, and answers what is still pending.
// Without a run it only frees abandoned threads that have finished.
void Engine::close()
{
    reapAbandoned();
    if (_vbiThread) {
        delete _vbiThread;
        _vbiThread = nullptr;
    }
    if (_thread) {
        _thread->quit();
        // Drops what the old thread queued for us and frees it from a firmware notice waiting on this thread.
        delete _link;
        _link = nullptr;
        if (_thread->wait(_threadWaitMs)) {
            delete _thread;
        } else {
            daxLogOutput(DaxLogError, "engine", __LINE__, "Wait for main thread failed\n");
            QMutexLocker lock(&abandonedMutex);
            // With the link gone, nothing this thread still emits reaches the engine.
            abandoned.append(_thread);
        }
        _thread = nullptr;
    }
    // The flag goes down before the signal, so a listener may call setup() again without getting
    // 16.
    if (_setupInProgress) {
        _setupInProgress = false;
        emit setupIsDone(DaxError(16));
    }
    // The old thread's own answer, if it was queued, went with the link; empty metadata stands in
    // for it.
    if (_flushInProgress) {
        _flushInProgress = false;
        emit flushed(DaxMetadataHash());
    }
}

int Engine::framesReadable() const
{
    if (_setup.isInCapture() && _thread)
        return _thread->framesInQueue();
    return 0;
}

int Engine::framesWritable() const
{
    // Free places in the queue: with 40 buffers and 38 frames queued the result is 2, and with 42
    // queued it is 0, not -2.
    if (_setup.isInPlayback() && _thread)
        return qMax(0, _setup.maxBuffers() - _thread->framesInQueue());
    return 0;
}

int Engine::framesDropped() const
{
    return _thread ? _thread->framesDropped() : 0;
}

DaxMetadataHash Engine::currentFrameMetadata() const
{
    return _thread ? _thread->currentFrameMetadata() : DaxMetadataHash();
}

DaxError Engine::readFrame(DaxFrame& frame)
{
    // No thread exists before the first set-up or after close(). Otherwise the thread's own result
    // is passed on.
    if (!_thread)
        return DaxError(1);
    return _thread->readFrame(frame);
}

DaxError Engine::writeFrame(const DaxFrame& frame)
{
    if (!_thread)
        return DaxError(1);
    return _thread->writeFrame(frame);
}

// Only starts the flush; flushed follows from the thread, or from close() if the thread is ended
// first.
DaxError Engine::flush()
{
    if (_flushInProgress) {
        daxLogOutput(DaxLogError, "engine", __LINE__, "Flush is already in progress!\n");
        return DaxError(16);
    }
    if (!_thread)
        return DaxError(1);
    // Raised before the call, so that an answer given during it clears the flag instead of being
    // overwritten.
    _flushInProgress = true;
    _thread->flush();
    return DaxError(0);
}

// Values are kept even when no thread runs, and open() gives them to the next one. Unknown ids get
// 95.
DaxError Engine::setProperty(const DaxId& id, const QVariant& value)
{
    switch (id.value()) {
    case kCurrentClipName:
        _clipName = value.toString();
        if (_thread)
            _thread->setCurrentClipName(_clipName);
        return DaxError(0);
    case kTransportState:
        _transportState = DaxId(value.toInt());
        if (_thread)
            _thread->setTransportState(_transportState);
        return DaxError(0);
    case kCurrentReelName:
        _reelName = value.toString();
        if (_thread)
            _thread->setCurrentReelName(_reelName);
        return DaxError(0);
    // Not kept for a later thread, unlike the other properties.
    case kJamTCG:
        if (_thread)
            _thread->jamTCG(value.value<DaxTimecode>());
        return DaxError(0);
    default:
        return DaxError(95);
    }
}

// Answers from the engine's own copies without asking the thread; on 95 the value is left
// untouched.
DaxError Engine::getProperty(const DaxId& id, QVariant& value) const
{
    switch (id.value()) {
    case kCurrentClipName:
        value = _clipName;
        return DaxError(0);
    case kTransportState:
        value = _transportState.value();
        return DaxError(0);
    case kCurrentReelName:
        value = _reelName;
        return DaxError(0);
    default:
        return DaxError(95);
    }
}

QString Engine::stateAsString() const
{
    return _state;
}

// Runs for failed set-ups too: err is passed on without being examined.
void Engine::_setupIsDone(DaxError err)
{
    if (_inputDetector)
        QMetaObject::invokeMethod(_inputDetector, "setupIsDone", Qt::AutoConnection);
    _setupInProgress = false;
    // close() has already removed the vbi thread of an earlier run, so one exists here only if the
    // same device thread answers again.
    delete _vbiThread;
    _vbiThread = createVbiThread(0);
    _vbiThread->setTimecodeSource(_setup.timecodeInputSource());
    _vbiThread->enable();
    ENGINE_CONNECT(_vbiThread, SIGNAL(vbi(const DaxVbiInfo&)), this, SIGNAL(vbi(const DaxVbiInfo&)),
                   Qt::AutoConnection);
    // Emitted last, so a listener finds the flag down and the vbi thread in place.
    emit setupIsDone(err);
}

void Engine::_flushed(DaxMetadataHash)
{
    _flushInProgress = false;
}

// Changes on every input go to the thread and the host, but only input 0 is remembered for the
// next thread: a change on input 2 is passed on and not stored.
void Engine::_inputChanged(int inputNumber, DaxVideoState state)
{
    if (inputNumber == 0)
        _inputState = state;
    if (_thread)
        QMetaObject::invokeMethod(_thread, "inputChanged", Qt::AutoConnection, Q_ARG(int, inputNumber),
                                  Q_ARG(DaxVideoState, state));
    emit inputChanged(inputNumber, state);
}

// The device thread is not told of reference changes; they are only stored, for input 0, and
// announced.
void Engine::_refInputChanged(int inputNumber, DaxVideoRefState state)
{
    if (inputNumber == 0)
        _refInputState = state;
    emit refInputChanged(inputNumber, state);
}

void Engine::_updateState(QString val)
{
    _state = val;
}

} // namespace vdev_tavin
