// A scripted board and an in-memory stream for the transport's tests.
#include "vtrtestengines.h"

#include "dax.h"
#include "daxalarm.h"
#include "daxaudio.h"
#include "daximage.h"
#include "daxstreaminfo.h"
#include "daxtimecode.h"

#include <QMetaType>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cerrno>

namespace recordertest {

namespace {

// A QPointer turns null by itself when its object is destroyed, so the destructor has nothing to
// clear and current() cannot return a dangling pointer.
QPointer<TestDevice> currentDevice;

} // namespace

TestDevice::TestDevice()
{
    currentDevice = this;
}

TestDevice::~TestDevice() = default;

TestDevice* TestDevice::current()
{
    return currentDevice.data();
}

// writeFrame() takes frames beyond the capacity, so the difference can fall below zero: with a
// capacity of 4 and 5 queued frames the result is 0, not -1.
int TestDevice::framesWritable() const
{
    return qMax(0, writeCapacity - int(_playQueue.size()));
}

int TestDevice::framesReadable() const
{
    return int(_captured.size());
}

DaxMetadataHash TestDevice::currentFrameMetadata() const
{
    return _current;
}

// Refuse fails at once, sends no signal and leaves the running set-up and the queues as they were.
// The other answers all return success and take the set-up over; FailLater reports its error only
// in setupIsDone, and NeverAnswer leaves the caller waiting for that signal.
DaxError TestDevice::setup(const DaxVideoDeviceSetup& setup)
{
    setups.append(setup);
    if (setupAnswer == Refuse)
        return DaxError::Invalid;
    _setup = setup;
    _captured.clear();
    _playQueue.clear();
    _current.clear(); // a new set-up has shown nothing yet
    if (setupAnswer != NeverAnswer) {
        const DaxError result = setupAnswer == FailLater ? DaxError(DaxError::Invalid) : DaxError();
        // Even with a delay of 0 the signal comes from the event loop, after setup() has returned.
        // The result is fixed now, so changing setupAnswer meanwhile does not alter it, and the
        // timer is dropped if the device is destroyed first.
        QTimer::singleShot(setupDelayMs, this, [this, result] { emit setupIsDone(result); });
    }
    return DaxError();
}

DaxError TestDevice::readFrame(DaxFrame& frame)
{
    // TryAgain means that nothing is captured yet, and the caller's frame is left untouched.
    if (_captured.isEmpty())
        return DaxError::TryAgain;
    frame = _captured.takeFirst();
    return DaxError();
}

// Keeps the frame twice: written is the test's full history, while _playQueue is used up by tick()
// and emptied by flush() and setup().
DaxError TestDevice::writeFrame(const DaxFrame& frame)
{
    written.append(frame);
    _playQueue.append(frame);
    return DaxError();
}

// Counts refused flushes too. A refused one keeps the queue; otherwise the queue is emptied at
// once and only the answer waits for the event loop. The answer reads _current when it is sent, so
// a frame written and shown in between is the one reported.
DaxError TestDevice::flush()
{
    ++flushes;
    if (flushAnswer == Refuse)
        return DaxError::Invalid;
    _playQueue.clear();
    if (flushAnswer != NeverAnswer)
        QTimer::singleShot(0, this, [this] { emit flushed(_current); });
    return DaxError();
}

// The hash holds the last value for getProperty(), the log holds every call in order. A repeated
// set of the same value therefore still counts in propertyCount() and transportStates(), and a new
// set-up clears neither.
DaxError TestDevice::setProperty(const DaxId& id, const QVariant& value)
{
    _properties.insert(id.value(), value);
    _propertyLog.append({id.value(), value});
    return DaxError();
}

DaxError TestDevice::getProperty(const DaxId& id, QVariant& value) const
{
    if (!_properties.contains(id.value()))
        return DaxError::NotSupported;
    value = _properties.value(id.value());
    return DaxError();
}

QString TestDevice::stateAsString() const
{
    return QStringLiteral("test device");
}

DaxFrame TestDevice::makeCaptureFrame()
{
    const DaxImageDesc desc = _setup.imageDesc();
    DaxFrame frame;
    DaxImage image;
    image.setDesc(desc);
    // The buffer has this size whatever the picture format is, since only the number at its start
    // is read back by pictureNumber().
    image.planes().append(DaxBuffer(4096));
    // The capture number in the picture, so that a recording can be checked frame by frame.
    image.planes().first().copyFromExtBuffer(&captureNumber, sizeof captureNumber);
    frame.vids().append(image);
    if (_setup.hasAudio()) {
        DaxAudio audio;
        audio.setDesc(_setup.audioDesc());
        // Sound for one frame: at a rate of 25 this is 48000 / 25 = 1920 samples. The lower bound
        // of 1 prevents a division by zero when the format has no frame rate.
        const int samples = 48000 / qMax(1, desc.frameRate().timecodeRate());
        audio.buffer()
            = DaxBuffer((quint64(samples) * quint64(qMax(1, _setup.audioDesc().bytesPerSample()))));
        audio.setSamples(samples);
        frame.auds().append(audio);
    }
    const int fps = qMax(1, desc.frameRate().timecodeRate());
    frame.meta().insert(DaxIdFrameNumber, captureNumber);
    // The timecode rises by one with each frame, in step with the frame number, so a captured run
    // looks like a running input.
    frame.meta().insert(DaxIdTimecode, QVariant::fromValue(DaxTimecode(90000 + captureNumber, fps, false)));
    // No set-up resets the counter, so numbers stay unique over several recordings. A direct call
    // of makeCaptureFrame() uses up a number as well.
    ++captureNumber;
    return frame;
}

void TestDevice::capture(int n)
{
    for (int i = 0; i < n; ++i)
        _captured.append(makeCaptureFrame());
}

void TestDevice::captureFrame(const DaxFrame& frame)
{
    _captured.append(frame);
}

// _current is updated before either signal goes out, so a receiver that asks for
// currentFrameMetadata() gets the frame now shown. With an empty queue the last frame stays
// current and the interrupt is still reported.
void TestDevice::tick(const DaxTimecode& inputTimecode)
{
    if (!_playQueue.isEmpty()) {
        const DaxFrame frame = _playQueue.takeFirst();
        played.append(frame);
        _current = frame.meta();
        if (frame.isKeyFrame())
            emit playedKeyFrame(frame.meta());
    }
    DaxVbiInfo info;
    info.setTimeStamp(DaxTimeStamp::getCurrent());
    info.setInputTimecode(inputTimecode);
    emit vbi(info);
}

DaxVideoState TestDevice::inputState(const DaxImageDesc& desc)
{
    DaxVideoState state;
    state.setValid(true);
    state.setPresent(true);
    state.setInputImageDesc(desc);
    state.setCaptureImageDesc(desc);
    return state;
}

int TestDevice::propertyCount(int id) const
{
    int n = 0;
    for (const auto& entry : _propertyLog)
        n += entry.first == id ? 1 : 0;
    return n;
}

QList<int> TestDevice::transportStates() const
{
    QList<int> states;
    for (const auto& entry : _propertyLog)
        if (entry.first == DaxIdTransportState)
            states.append(entry.second.toInt());
    return states;
}

MemoryStore& MemoryStore::instance()
{
    static MemoryStore store;
    return store;
}

// Starts the stream afresh: frames stored under the same descriptor are dropped and its closed
// mark is lifted.
void MemoryStore::create(const QString& desc, const DaxStreamInfo& info)
{
    QMutexLocker lock(&_mutex);
    _frames.insert(desc, {});
    _infos.insert(desc, info);
    _closed.remove(desc);
}

void MemoryStore::put(const QString& desc, int fnum, const DaxFrame& frame, const DaxStreamInfo& info)
{
    QMutexLocker lock(&_mutex);
    QList<DaxFrame>& list = _frames[desc];
    // Fills gaps with empty frames: writing frame 3 to an empty stream makes four entries, of
    // which 0 to 2 are empty. The stored length is then 4, whatever length the caller's info
    // carried.
    while (list.size() <= fnum)
        list.append(DaxFrame());
    list[fnum] = frame;
    DaxStreamInfo stored = info;
    stored.setLength(int(list.size()));
    _infos.insert(desc, stored);
}

QList<DaxFrame> MemoryStore::frames(const QString& desc) const
{
    // The list is returned by value, so the caller goes on reading it without the lock while a
    // writer adds frames.
    QMutexLocker lock(&_mutex);
    return _frames.value(desc);
}

bool MemoryStore::contains(const QString& desc) const
{
    QMutexLocker lock(&_mutex);
    return _frames.contains(desc);
}

DaxStreamInfo MemoryStore::info(const QString& desc) const
{
    QMutexLocker lock(&_mutex);
    return _infos.value(desc);
}

bool MemoryStore::closed(const QString& desc) const
{
    QMutexLocker lock(&_mutex);
    return _closed.contains(desc);
}

void MemoryStore::setClosed(const QString& desc)
{
    QMutexLocker lock(&_mutex);
    _closed.insert(desc);
}

void MemoryStore::clear()
{
    QMutexLocker lock(&_mutex);
    _frames.clear();
    _infos.clear();
    _closed.clear();
}

// The refusals come before create(), so a refused open for writing leaves an existing stream's
// frames alone. Any other mode needs a stream created earlier and fills info from the store.
DaxError MemoryStream::open(const QVariant& desc, int mode, DaxStreamInfo& info)
{
    _desc = desc.toString();
    if (_desc.isEmpty() || _desc.contains(QLatin1String("failopen")))
        return DaxError::Invalid;
    MemoryStore& store = MemoryStore::instance();
    if (mode == Write && refuseOpens.load() > 0) {
        // Each refusal uses one up: with refuseOpens at 2, the first two opens for writing fail
        // and the third succeeds.
        --refuseOpens;
        return DaxError(openError.load());
    }
    if (mode == Write) {
        store.create(_desc, info);
        return DaxError();
    }
    if (!store.contains(_desc))
        return DaxError::Invalid;
    info = store.info(_desc);
    return DaxError();
}

void MemoryStream::close()
{
    if (!_desc.isEmpty())
        MemoryStore::instance().setClosed(_desc);
}

DaxError MemoryStream::read(int frame, DaxFrame& out)
{
    const QList<DaxFrame> frames = MemoryStore::instance().frames(_desc);
    if (frame < 0 || frame >= frames.size())
        return DaxError::Invalid;
    out = frames.at(frame);
    return DaxError();
}

// These switches are shared by all streams of the process, so a test that changes one has to put
// it back for the next. They are atomic because the test sets them while writes run on a worker
// thread.
std::atomic<int> MemoryStream::writeDelayMs {0};
std::atomic<int> MemoryStream::failWritesFrom {-1};
std::atomic<int> MemoryStream::writeError {EIO};
std::atomic<int> MemoryStream::refuseOpens {0};
std::atomic<int> MemoryStream::openError {EEXIST};

// The order of the checks matters: the delay applies to every write, and a "discard" stream
// reports success before the failure switch is looked at. With failWritesFrom at 3, frames 0 to 2
// are stored and 3 onwards are refused.
DaxError MemoryStream::write(int frame, const DaxFrame& in)
{
    if (const int ms = writeDelayMs.load())
        QThread::msleep(ms);
    if (_desc.contains(QLatin1String("discard")))
        return DaxError();
    if (const int from = failWritesFrom.load(); from >= 0 && frame >= from)
        return DaxError(writeError.load());
    MemoryStore& store = MemoryStore::instance();
    store.put(_desc, frame, in, store.info(_desc));
    return DaxError();
}

DaxStreamEngine* MemoryStreamFactory::create(const DaxId&, QObject* parent)
{
    return new MemoryStream(parent);
}

DaxId MemoryStreamFactory::descHint(const QVariant& desc) const
{
    return desc.toString().endsWith(QLatin1String(".mov")) ? DaxId(DaxIdZelQT) : DaxId();
}

void installTestDevice()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Static, so that the pointer handed over stays valid for the rest of the process.
    static TestDeviceFactory deviceFactory;
    Dax::installVideoDeviceFactory(&deviceFactory);
    // Qt copies the arguments of a queued signal by their registered type name; without these
    // entries such a signal could not be delivered.
    qRegisterMetaType<DaxError>("DaxError");
    qRegisterMetaType<DaxFrame>("DaxFrame");
    qRegisterMetaType<DaxTimeStamp>("DaxTimeStamp");
    qRegisterMetaType<DaxId>("DaxId");
    qRegisterMetaType<DaxVideoState>("DaxVideoState");
    qRegisterMetaType<DaxVideoDeviceSetup>("DaxVideoDeviceSetup");
    qRegisterMetaType<DaxTimecode>("DaxTimecode");
    qRegisterMetaType<DaxVbiInfo>("DaxVbiInfo");
    qRegisterMetaType<DaxStreamInfo>("DaxStreamInfo");
    qRegisterMetaType<DaxMetadataHash>("DaxMetadataHash");
    qRegisterMetaType<DaxAlarm>("DaxAlarm");
    qRegisterMetaType<DaxVideoRefState>("DaxVideoRefState");
}

void installTestEngines()
{
    installTestDevice();
    // A flag of its own, so the stream factory is still installed when a test has already called
    // installTestDevice().
    static bool done = false;
    if (done)
        return;
    done = true;
    static MemoryStreamFactory streamFactory;
    Dax::installStreamFactory(&streamFactory);
}

int pictureNumber(const DaxFrame& frame)
{
    // Stays -1 when the frame has no picture or the picture has no plane.
    int n = -1;
    if (!frame.vids().isEmpty() && !frame.vids().first().planes().isEmpty())
        frame.vids().first().planes().first().copyToExtBuffer(&n, sizeof n);
    return n;
}

} // namespace recordertest
