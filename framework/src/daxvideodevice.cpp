// The video device front end: pending set-up and flush bookkeeping over one engine.
#include "daxvideodevice.h"

#include "dax.h"
#include "daxlog.h"
#include "daxvideodeviceengine.h"

#include <atomic>
#include <mutex>

namespace {

// Puts one engine at a time behind a device object and tracks which flush or set-up still waits
// for its answer. open() creates the engine and connects its signals; flush() and setup() raise a
// flag when the engine accepts, and the engine's later signal lowers it and is passed on. close()
// deletes the engine and answers whatever is still pending. A generation number, changed on each
// open and close, ties the bookkeeping slots to the engine they were connected for. Failed
// connections are only logged.
void connectFailed(int line, const char* text)
{
    daxLogOutput(DaxLogWarning, "daxvideodevice", line, "FAILED: %s\n", text);
}

// Set only while this thread is inside a dump. collectDump() uses it to tell that thread's lines
// from messages of other threads, which go on to the previous handler.
thread_local QString* capturedDump = nullptr;
// Atomic because a message from another thread can reach collectDump() while a dump is running.
std::atomic<QtMessageHandler> previousHandler = nullptr;

// Qt's dump of an object goes to its debug output; this thread's lines of it are collected instead.
void collectDump(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (capturedDump)
        capturedDump->append(text).append(QLatin1Char('\n'));
    else if (const QtMessageHandler previous = previousHandler)
        previous(type, context, text);
}

// The object's Qt information (its connections) in the debug log, not on the process's output.
void logObjectInfo(QObject* object)
{
    if (daxLogGetLevel() < DaxLogDebug)
        return;
    // Qt's message handler belongs to the whole process. Two dumps at once could each save the
    // other's collectDump as the previous handler and so not restore the real one.
    static std::mutex handlerMutex;
    QString dump;
    {
        std::lock_guard lock(handlerMutex);
        capturedDump = &dump;
        previousHandler = qInstallMessageHandler(collectDump);
        object->dumpObjectInfo();
        qInstallMessageHandler(previousHandler);
        capturedDump = nullptr;
    }
    // Logging waits until the old handler is back and the lock is released. The text goes through
    // "%s" so that percent signs in it are not read as formats.
    for (const QString& line : dump.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        daxLogOutput(DaxLogDebug, "daxvideodevice", __LINE__, "%s\n", qPrintable(line));
}

} // namespace

// Logs the connect statement itself when the connection cannot be made.
#define DEVICE_CONNECT(...)                                                                                    \
    do {                                                                                                        \
        if (!(__VA_ARGS__))                                                                                     \
            connectFailed(__LINE__, #__VA_ARGS__);                                                              \
    } while (0)

DaxVideoDevice::DaxVideoDevice(QObject* parent)
    : QObject(parent)
{
    close();
}

// A flush or set-up that is still pending gets its answer from here too, while the device is being
// destroyed.
DaxVideoDevice::~DaxVideoDevice()
{
    close();
}

// Closes the current engine first, so pending requests on it are answered even if the new name
// then yields no engine. A connection that fails does not make the open fail.
bool DaxVideoDevice::open(const QString& name)
{
    close();
    _engine = daxVideoDeviceEngineCreate(name);
    if (!_engine)
        return false;
    ++_generation;
    logObjectInfo(_engine);
    logObjectInfo(this);

    // The bookkeeping slots only hear the engine of this open: signals that a closed engine queued
    // before it went would otherwise clear the flags of a later set-up or flush.
    const quint64 generation = _generation;
    // The number is captured by value. If this open has generation 5, close() makes it 6 and the
    // next open 7, so a queued call still carrying 5 is dropped.
    const auto current = [this, generation] { return generation == _generation; };
    if (!connect(_engine, &DaxVideoDeviceEngine::setupIsDone, this,
                 [this, current](const DaxError& error) {
                     if (current())
                         _deviceSetup(error);
                 }))
        connectFailed(__LINE__, "connect(_engine, SIGNAL(setupIsDone(const DaxError &)), this, "
                                "SLOT(_deviceSetup(const DaxError &)))");
    if (!connect(_engine, &DaxVideoDeviceEngine::flushed, this,
                 [this, current](const DaxMetadataHash& metadata) {
                     if (current())
                         _deviceFlushed(metadata);
                 }))
        connectFailed(__LINE__, "connect(_engine, SIGNAL(flushed(const DaxMetadataHash &)), this, "
                                "SLOT(_deviceFlushed(const DaxMetadataHash &)))");
    if (!connect(_engine, &DaxVideoDeviceEngine::hardwareStarted, this, [this, current] {
            if (current())
                _deviceStarted();
        }))
        connectFailed(__LINE__, "connect(_engine, SIGNAL(hardwareStarted()), this, SLOT(_deviceStarted()))");
    if (!connect(_engine, &DaxVideoDeviceEngine::inputChanged, this,
                 [this, current](int num, const DaxVideoState& state) {
                     if (current())
                         _deviceInputChanged(num, state);
                 }))
        connectFailed(__LINE__, "connect(_engine, SIGNAL(inputChanged(int, const DaxVideoState &)), this, "
                                "SLOT(_deviceInputChanged(int, const DaxVideoState &)))");
    if (!connect(_engine, &DaxVideoDeviceEngine::refInputChanged, this,
                 [this, current](int num, const DaxVideoRefState& state) {
                     if (current())
                         _deviceRefInputChanged(num, state);
                 }))
        connectFailed(__LINE__, "connect(_engine, SIGNAL(refInputChanged(int, const DaxVideoRefState &)), this, "
                                "SLOT(_deviceRefInputChanged(int, const DaxVideoRefState &)))");

    // These signals change no state of the device, so they are passed on directly without the
    // generation check. SIGNAL() signatures are matched as text at run time, hence the logged
    // check on each.
    DEVICE_CONNECT(connect(_engine, SIGNAL(vbi(const DaxVbiInfo &)), this, SIGNAL(vbi(const DaxVbiInfo &))));
    DEVICE_CONNECT(connect(_engine, SIGNAL(playedKeyFrame(const DaxMetadataHash &)), this,
                           SIGNAL(playedKeyFrame(const DaxMetadataHash &))));
    DEVICE_CONNECT(connect(_engine, SIGNAL(readFromHardwareFailed(const DaxError &)), this,
                           SIGNAL(readFromHardwareFailed(const DaxError &))));
    // This form of connect() names no receiver and uses this object.
    DEVICE_CONNECT(connect(_engine, SIGNAL(writeToHardwareFailed(const DaxError &, const DaxFrame &)),
                           SIGNAL(writeToHardwareFailed(const DaxError &, const DaxFrame &))));
    DEVICE_CONNECT(connect(_engine, SIGNAL(frameDropped()), this, SIGNAL(frameDropped())));
    DEVICE_CONNECT(connect(_engine, SIGNAL(firmwareLoading(const QString &, bool)), this,
                           SIGNAL(firmwareLoading(const QString &, bool))));
    DEVICE_CONNECT(connect(_engine, SIGNAL(raiseVFRAlarm(bool)), this, SIGNAL(raiseVFRAlarm(bool))));
    DEVICE_CONNECT(connect(_engine, SIGNAL(inputAncDataChanged(const DaxMetadataHash &)), this,
                           SIGNAL(inputAncDataChanged(const DaxMetadataHash &))));
    DEVICE_CONNECT(connect(_engine, SIGNAL(alarmTriggered(const DaxAlarm &)), this,
                           SIGNAL(alarmTriggered(const DaxAlarm &))));
    return true;
}

// Can be called with nothing open. The engine is gone before the answers go out: a pending flush
// ends with empty metadata and a pending set-up with Busy.
void DaxVideoDevice::close()
{
    if (_engine) {
        delete _engine;
        _engine = nullptr;
        // From here on, calls still queued from the deleted engine fail the generation check.
        ++_generation;
    }
    // Each flag is cleared before its answer, so a receiver that reopens or closes the device from
    // the answer does not get it twice.
    if (_flushing) {
        _flushing = false;
        emit flushed(DaxMetadataHash());
    }
    if (_inSetup) {
        _inSetup = false;
        emit setupIsDone(DaxError::Busy);
    }
}

bool DaxVideoDevice::isOpen() const
{
    return _engine != nullptr;
}

bool DaxVideoDevice::isFlushing() const
{
    return _flushing;
}

bool DaxVideoDevice::isInSetup() const
{
    return _inSetup;
}

DaxVideoDeviceSetup DaxVideoDevice::currentSetup() const
{
    return _currentSetup;
}

// An index that has not been reported yet gives a default state, not an error.
DaxVideoRefState DaxVideoDevice::refInputState(int n) const
{
    if (n < 0 || n >= _refInputStates.size())
        return DaxVideoRefState();
    return _refInputStates[n];
}

// Nothing counts as writable while a flush or set-up is pending. writeFrame() itself does not test
// for that and leaves the decision to the engine.
int DaxVideoDevice::framesWritable() const
{
    if (!_engine || _flushing || _inSetup)
        return 0;
    return _engine->framesWritable();
}

int DaxVideoDevice::framesReadable() const
{
    if (!_engine || _flushing || _inSetup)
        return 0;
    return _engine->framesReadable();
}

int DaxVideoDevice::framesDropped() const
{
    return _engine ? _engine->framesDropped() : 0;
}

DaxMetadataHash DaxVideoDevice::currentFrameMetadata() const
{
    return _engine ? _engine->currentFrameMetadata() : DaxMetadataHash();
}

QString DaxVideoDevice::stateAsString() const
{
    return _engine ? _engine->stateAsString() : QString();
}

// Without an engine the property calls return Invalid, whereas the frame, flush and set-up calls
// return NotOpen.
DaxError DaxVideoDevice::setProperty(const DaxId& id, const QVariant& value)
{
    return _engine ? _engine->setProperty(id, value) : DaxError(DaxError::Invalid);
}

DaxError DaxVideoDevice::getProperty(const DaxId& id, QVariant& value) const
{
    return _engine ? _engine->getProperty(id, value) : DaxError(DaxError::Invalid);
}

// Ok means only that the flush has begun; its end comes with the flushed() signal. One flush can
// be pending at a time, and a second one gets Busy without reaching the engine.
DaxError DaxVideoDevice::flush()
{
    if (_flushing) {
        daxLogOutput(DaxLogError, "daxvideodevice", __LINE__, "Device has pending flush\n");
        return DaxError::Busy;
    }
    if (!_engine) {
        daxLogOutput(DaxLogWarning, "daxvideodevice", __LINE__, "Device is not open\n");
        return DaxError::NotOpen;
    }
    const DaxError result = _engine->flush();
    // Raised only when the engine accepts, because a refused flush brings no answer that would
    // lower it.
    if (result.isOk())
        _flushing = true;
    return result;
}

DaxError DaxVideoDevice::setup(const DaxVideoDeviceSetup& setup)
{
    if (_inSetup) {
        daxLogOutput(DaxLogWarning, "daxvideodevice", __LINE__, "Device has pending setup\n");
        return DaxError::Busy;
    }
    if (!_engine) {
        daxLogOutput(DaxLogWarning, "daxvideodevice", __LINE__, "Device is not open\n");
        return DaxError::NotOpen;
    }
    // Stored before the engine is asked, so currentSetup() returns this set-up even when the
    // engine refuses it.
    _currentSetup = setup;
    const DaxError result = _engine->setup(setup);
    if (result.isOk())
        _inSetup = true;
    return result;
}

DaxError DaxVideoDevice::writeFrame(const DaxFrame& frame)
{
    return _engine ? _engine->writeFrame(frame) : DaxError(DaxError::NotOpen);
}

DaxError DaxVideoDevice::readFrame(DaxFrame& frame)
{
    return _engine ? _engine->readFrame(frame) : DaxError(DaxError::NotOpen);
}

void DaxVideoDevice::_deviceFlushed(const DaxMetadataHash& metadata)
{
    // Lowered before the signal, so a receiver can start the next flush from its slot without
    // getting Busy.
    _flushing = false;
    emit flushed(metadata);
}

void DaxVideoDevice::_deviceSetup(const DaxError& error)
{
    // Lowered first for the same reason: a receiver may call setup() again, and framesWritable()
    // asks the engine again.
    _inSetup = false;
    emit setupIsDone(error);
}

void DaxVideoDevice::_deviceStarted()
{
    emit hardwareStarted();
}

void DaxVideoDevice::_deviceInputChanged(int num, const DaxVideoState& state)
{
    if (num < 0)
        return;
    emit inputChanged(num, state);
}

void DaxVideoDevice::_deviceRefInputChanged(int num, const DaxVideoRefState& state)
{
    if (num < 0)
        return;
    // Inputs can report in any order, so gaps are filled with default states: with one entry and
    // num 3 the list grows to four.
    while (_refInputStates.size() <= num)
        _refInputStates.append(DaxVideoRefState());
    // Stored before the signal, so refInputState(num) already gives the new state inside a
    // receiver's slot.
    _refInputStates[num] = state;
    emit refInputChanged(num, state);
}
