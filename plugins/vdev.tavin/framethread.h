// Base of the threads that move frames between the host and the board: a frame queue, a 30 ms
// housekeeping tick and passes of at most ten frames.
#pragma once

#include "daxerror.h"
#include "daxfifo.h"
#include "daxframe.h"
#include "daxmetadata.h"
#include "daxvideodevicesetup.h"

#include <QThread>

#include <atomic>

class QTimer;

class FrameThread : public QThread
{
    Q_OBJECT

public:
    FrameThread();
    ~FrameThread() override;

    // Starts the thread with `setup`; false when it already runs.
    bool start(const DaxVideoDeviceSetup& setup);

    // Host side: the queue is locked; each call asks for a pass soon.
    DaxError writeFrame(const DaxFrame& frame);
    // 11 with `frame` untouched when the queue is empty.
    DaxError readFrame(DaxFrame& frame);

    DaxVideoDeviceSetup currentSetup() const;
    int framesInQueue() const;
    bool isQueueFull() const;
    // Restarts the tick with `ms`; below 1 the tick stays off. Call on the thread.
    void setHousekeepingTimer(int ms);

public slots:
    void flush();
    void housekeeping();

signals:
    void ready();
    void flushed(const DaxMetadataHash& meta);
    void readFromHardwareFailed(const DaxError& err);
    void writeToHardwareFailed(const DaxError& err, const DaxFrame& frame);

protected:
    void run() override;

    virtual void deviceStartup() {}
    virtual void deviceCleanup() {}
    virtual bool deviceCanAcceptFrame() { return false; }
    virtual bool deviceHasFrameAvailable() { return false; }
    virtual DaxError deviceWrite(const DaxFrame& frame);
    virtual DaxError deviceRead(DaxFrame& frame);
    virtual void deviceFlush();
    virtual void deviceHousekeeping() {}

private slots:
    void _flush();
    void _housekeeping();
    void _flushIsDone();

private:
    int playbackPass();
    int capturePass();

    std::atomic<bool> _started {false};
    std::atomic<bool> _flushing {false};
    DaxVideoDeviceSetup _setup;
    DaxFifo<DaxFrame> _queue;
    QTimer* _timer;
};
