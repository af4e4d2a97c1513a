// CapPushButtonChangeInterruptHandlerGRV4: the push-button interrupt loop on PushButtonInterruptThread. Its
// initial transition opens the board and never returns: it waits for the push-button interrupt (at most
// 1000 ms) and after every return of the wait notifies the key-scan handler.
//
// A wait that fails at once (a broken driver, an interrupt that cannot be armed) would turn the loop into
// a busy loop on a real-time thread that floods the key-scan handler's queue: after such a wait the next
// notice comes no sooner than kFailedWaitPacing after the one before, and the failure is reported once.
#pragma once

#include "panelprotocols.h"

#include <atomic>
#include <chrono>

class CapPushButtonChangeInterruptHandlerGRV4 : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portPushButtonChange {this, "portPushButtonChange", ProtlPushButtonChange.base()};

    static constexpr std::chrono::milliseconds kFailedWaitPacing {20};
    static constexpr int kWaitMilliseconds = 1000;

    // Ends every running loop after its current wait (for tests and an orderly end of the process).
    static void stopLoops();
    static void allowLoops();

private:
    void interruptLoop();

    static inline std::atomic<bool> _stop {false};
};
