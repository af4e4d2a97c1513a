/*
 * Waits on a thread of its own for the send and receive interrupts of the board's link and passes
 * them on as Qt signals. enable() starts the thread; run() then opens its own device handle in
 * init(), loops in process() and releases the handle in cleanup(). disable() clears the atomic
 * _running, which the loop tests between waits, so a stop takes effect once the current wait ends.
 * The device, widgets and masks are used by the thread alone.
 */
#include "p2pthread.h"

#include "daxlog.h"
#include "grv4device.h"
#include "grv4widgets.h"
#include "zeltime.h"

namespace {

constexpr int kP2pWaitMs = 300;
constexpr int kP2pRetryMs = 100;
constexpr unsigned long kP2pStopWaitMs = 5000;

} // namespace

P2PThread::P2PThread(int deviceIndex)
    : _deviceIndex(deviceIndex)
{
}

P2PThread::~P2PThread()
{
    disable();
    // A driver call that never returns keeps the thread; it is never freed while it runs.
    if (isRunning())
        wait();
}

void P2PThread::enable()
{
    if (_running)
        return;
    // Set before start(), because process() would otherwise find it false and return at once. A
    // failed init() leaves it set, so another enable() does nothing until disable() has run.
    _running = true;
    // Owned by its own thread before it runs, so the signals leave from there.
    moveToThread(this);
    start(QThread::HighestPriority);
}

void P2PThread::disable()
{
    if (!_running)
        return;
    _running = false;
    if (!wait(kP2pStopWaitMs))
        daxLogOutput(DaxLogError, "p2pthread", __LINE__, "wait failed!\n");
}

void P2PThread::run()
{
    if (init())
        process();
    else
        daxLogOutput(DaxLogError, "p2pthread", __LINE__, "Failed to initialize\n");
    cleanup();
}

// The driver calls count as failed below 1. A failure returns with the device still held, which is
// why run() calls cleanup() in both cases.
bool P2PThread::init()
{
    GRV4DeviceFactory factory;
    int status = factory.FindLocalDevices();
    if (status < 1) {
        daxLogOutput(DaxLogError, "p2pthread", __LINE__, "FindLocalDevices failed with %d\n", status);
        return false;
    }
    status = factory.CreateLocalDevice(static_cast<unsigned short>(_deviceIndex), _device);
    if (status < 1) {
        daxLogOutput(DaxLogError, "p2pthread", __LINE__, "CreateLocalDevice(%d) failed with %d\n",
            _deviceIndex, status);
        return false;
    }
    status = _device->Open();
    if (status < 1) {
        daxLogOutput(DaxLogError, "p2pthread", __LINE__, "Device open failed with %d\n", status);
        return false;
    }
    _interrupt = dynamic_cast<GRV4InterruptIO*>(_device->GetWidget(GRV4_WidgetType_InterruptIO, 0));
    if (!_interrupt) {
        daxLogOutput(DaxLogError, "p2pthread", __LINE__, "Failed to get interrupt I/O widget\n");
        return false;
    }
    _p2p = dynamic_cast<GRV4P2PCommWidget*>(_device->GetWidget(GRV4_WidgetType_P2PComm, 0));
    if (!_p2p) {
        daxLogOutput(DaxLogError, "p2pthread", __LINE__, "Failed to get p2p communication widget\n");
        return false;
    }
    if (_p2p->GetSendInterruptSource(_sendSource) < 1) {
        daxLogOutput(DaxLogError, "p2pthread", __LINE__, "Get send interrupt source failed\n");
        return false;
    }
    if (_p2p->GetReceiveInterruptSource(_receiveSource) < 1) {
        daxLogOutput(DaxLogError, "p2pthread", __LINE__, "Get receive interrupt source failed\n");
        return false;
    }
    if (_interrupt->SourceToMask(_sendSource, _sendMask) < 1) {
        daxLogOutput(DaxLogError, "p2pthread", __LINE__, "Get send interrupt mask failed\n");
        return false;
    }
    if (_interrupt->SourceToMask(_receiveSource, _receiveMask) < 1) {
        daxLogOutput(DaxLogError, "p2pthread", __LINE__, "Get receive interrupt mask failed\n");
        return false;
    }
    return true;
}

void P2PThread::cleanup()
{
    if (_device) {
        GRV4DeviceFactory factory;
        factory.ReleaseDevice(_device);
        _device = nullptr;
    }
    _interrupt = nullptr;
    _p2p = nullptr;
}

void P2PThread::process()
{
    const uint64_t mask = _sendMask | _receiveMask;
    while (_running) {
        uint64_t fired = 0;
        const int status = _interrupt->WaitForInterrupts(mask, kP2pWaitMs, fired);
        // A timeout is handled as if both interrupts had fired, so a missed one delays the link by
        // one wait at most. Any other status pauses first, which keeps a failing driver from
        // spinning the loop.
        if (status == GRV4_Status_Success2)
            handleInterrupt(fired);
        else if (status == GRV4_Status_Timeout)
            handleInterrupt(mask);
        else
            ZelTime::Sleep(kP2pRetryMs);
    }
}

void P2PThread::handleInterrupt(unsigned long long fired)
{
    // The whole mask must be present, not just one of its bits. With masks 0x10 and 0x20, fired
    // 0x10 emits p2pSend() alone and 0x30 emits both.
    if ((fired & _sendMask) == _sendMask)
        emit p2pSend();
    if ((fired & _receiveMask) == _receiveMask)
        emit p2pReceive();
}
