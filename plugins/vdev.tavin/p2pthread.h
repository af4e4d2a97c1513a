// Watches the two interrupts of the board's processor-to-processor link and turns them into signals;
// with no interrupt for 300 ms it emits both, so the link is polled about three times a second.
#pragma once

#include "grv4types.h"

#include <QThread>

#include <atomic>
#include <cstdint>

class GRV4Device;
class GRV4InterruptIO;
class GRV4P2PCommWidget;

class P2PThread : public QThread
{
    Q_OBJECT

public:
    explicit P2PThread(int deviceIndex);
    ~P2PThread() override;

    // Starts the thread once; a second call does nothing.
    void enable();
    // Stops the loop and waits up to 5 s for the thread.
    void disable();

signals:
    void p2pSend();
    void p2pReceive();

protected:
    void run() override;

    bool init();
    void cleanup();
    void process();
    void handleInterrupt(unsigned long long fired);

private:
    std::atomic<bool> _running {false};
    int _deviceIndex;
    GRV4Device* _device = nullptr;
    GRV4InterruptIO* _interrupt = nullptr;
    GRV4P2PCommWidget* _p2p = nullptr;
    GRV4InterruptSource _sendSource = GRV4_InterruptSource_None;
    GRV4InterruptSource _receiveSource = GRV4_InterruptSource_None;
    uint64_t _sendMask = 0;
    uint64_t _receiveMask = 0;
};
