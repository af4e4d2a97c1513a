/*
 * Moves frames between a host-side queue and device hooks that subclasses fill in. Host calls push
 * or pop on the queue and post a housekeeping request, which the thread's event loop runs as a
 * playback or capture pass; a timer asks for the same pass. The object is moved into its own
 * thread on start, so queued calls and timer ticks run there. A flush stops the passes from moving
 * frames until the flushed() signal comes back.
 */
#include "framethread.h"

#include "daxlog.h"

#include <QTimer>

namespace {

constexpr int kHousekeepingMs = 30;
constexpr int kFramesPerPass = 10;
constexpr int kTryAgain = 11;

} // namespace

FrameThread::FrameThread()
    : QThread(nullptr)
    , _timer(new QTimer(this))
{
    // This connection clears _flushing. A subclass that replaces deviceFlush() has to emit
    // flushed() in the end, or no frame moves again and later flushes are refused.
    if (!connect(this, &FrameThread::flushed, this, &FrameThread::_flushIsDone))
        daxLogOutput(DaxLogWarning, "framethread", __LINE__, "FAILED: %s\n",
                     "connect(this, SIGNAL(flushed(const DaxMetadataHash &)), this, SLOT(_flushIsDone()))");
}

FrameThread::~FrameThread()
{
    if (isRunning())
        daxLogOutput(DaxLogError, "framethread", __LINE__, "Thread still running.\n");
}

bool FrameThread::start(const DaxVideoDeviceSetup& setup)
{
    if (isRunning())
        return false;
    // Stored before the thread starts, so run() and the passes see it from the beginning.
    _setup = setup;
    _started = true;
    // The object and its timer belong to the new thread before run() starts the timer.
    moveToThread(this);
    QThread::start(QThread::InheritPriority);
    return true;
}

DaxError FrameThread::writeFrame(const DaxFrame& frame)
{
    // The queue length is not compared with maxBuffers() here; isQueueFull() tells a caller when
    // to hold back.
    _queue.push(frame);
    housekeeping();
    return DaxError(0);
}

DaxError FrameThread::readFrame(DaxFrame& frame)
{
    if (_queue.isEmpty()) {
        // Even an empty queue asks for a pass, so that a capture reader gets frames sooner than
        // the next tick.
        housekeeping();
        return DaxError(kTryAgain);
    }
    frame = _queue.pop();
    housekeeping();
    return DaxError(0);
}

DaxVideoDeviceSetup FrameThread::currentSetup() const
{
    return _setup;
}

int FrameThread::framesInQueue() const
{
    return _queue.size();
}

bool FrameThread::isQueueFull() const
{
    return _queue.size() >= _setup.maxBuffers();
}

void FrameThread::setHousekeepingTimer(int ms)
{
    _timer->stop();
    if (ms >= 1)
        _timer->start(ms);
}

void FrameThread::flush()
{
    bool expected = false;
    // The flag is set in the caller's thread, so a running pass stops after its current frame.
    // Just the caller that changes it from false to true posts a flush; others return until it is
    // done.
    if (!_flushing.compare_exchange_strong(expected, true)) {
        daxLogOutput(DaxLogWarning, "framethread", __LINE__, "Flush already in progress\n");
        return;
    }
    QMetaObject::invokeMethod(this, "_flush", Qt::QueuedConnection);
}

void FrameThread::housekeeping()
{
    QMetaObject::invokeMethod(this, "_housekeeping", Qt::QueuedConnection);
}

void FrameThread::run()
{
    connect(_timer, &QTimer::timeout, this, &FrameThread::_housekeeping);
    _timer->start(kHousekeepingMs);
    // Posted passes and timer ticks are handled by exec(), so the device is started before the
    // first of them.
    deviceStartup();
    exec();
    deviceCleanup();
    _timer->stop();
}

DaxError FrameThread::deviceWrite(const DaxFrame&)
{
    return DaxError(95);
}

DaxError FrameThread::deviceRead(DaxFrame&)
{
    return DaxError(95);
}

void FrameThread::deviceFlush()
{
    emit flushed(DaxMetadataHash());
}

void FrameThread::_flush()
{
    // Queued frames are dropped before the device is flushed, so none of them can be written after
    // it.
    _queue.clear();
    deviceFlush();
}

void FrameThread::_housekeeping()
{
    int moved = 0;
    if (_setup.mode() == DaxVideoDeviceSetup::Playback)
        moved = playbackPass();
    else if (_setup.mode() == DaxVideoDeviceSetup::Capture)
        moved = capturePass();
    deviceHousekeeping();
    // Sent once for a pass that counted something, not once for each frame.
    if (moved > 0)
        emit ready();
}

void FrameThread::_flushIsDone()
{
    _flushing = false;
}

int FrameThread::playbackPass()
{
    int count = 0;
    while (count < kFramesPerPass && _started && !_queue.isEmpty() && deviceCanAcceptFrame() && !_flushing) {
        const DaxFrame frame = _queue.pop();
        const DaxError result = deviceWrite(frame);
        if (result == DaxError(kTryAgain)) {
            // The frame goes back to the front to keep the order. The attempt still counts, so a
            // device that keeps refusing ends the pass after ten tries.
            _queue.pushToFront(frame);
        } else if (result.isError()) {
            // The failed frame is not queued again but handed on with the signal. Frames behind it
            // wait for the next pass.
            emit writeToHardwareFailed(result, frame);
            break;
        }
        deviceHousekeeping();
        ++count;
    }
    return count;
}

int FrameThread::capturePass()
{
    int count = 0;
    // A device that keeps answering "try again" cannot hold the pass for ever.
    int retries = 0;
    // A full queue leaves frames on the device until the host reads some. The limits are separate:
    // three frames and ten "try again" answers end the pass with a count of 3.
    while (count < kFramesPerPass && retries < kFramesPerPass && _started && deviceHasFrameAvailable() &&
           !isQueueFull() && !_flushing) {
        DaxFrame frame;
        const DaxError result = deviceRead(frame);
        if (result == DaxError(kTryAgain)) {
            ++retries;
            deviceHousekeeping();
            continue;
        }
        if (result.isError()) {
            emit readFromHardwareFailed(result);
            break;
        }
        _queue.push(frame);
        deviceHousekeeping();
        ++count;
    }
    return count;
}
