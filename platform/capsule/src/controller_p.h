// Internal controller operations: posting, serving one message, idle snapshots for the test driver.
#pragma once

#include "capsule/rtcontroller.h"
#include "messagequeue.h"

#include <functional>

namespace rtdetail {

struct ControllerAccess
{
    // Queues a message at its priority (or the system level) and wakes the controller's thread.
    static void post(RTController& c, RTMessage* m, bool system = false);
    static void postFront(RTController& c, RTMessage* m);
    // Takes the next message (resetting the front-recall order) without waiting; null when empty.
    static RTMessage* tryPop(RTController& c);
    // Runs one message on the calling thread: a signal to its capsule, an initial start or a call.
    static void dispatch(RTController& c, RTMessage* m);
    // Serves messages until stop() or until done() holds (checked after each message); waits when empty.
    static void serve(RTController& c, const std::function<bool()>& done);
    static void stop(RTController& c);
    // Removes queued messages for which pred holds and frees them.
    static int discard(RTController& c, const std::function<bool(const RTMessage&)>& pred);

    // Idle for the test driver: nothing queued and its thread waiting (or blocked outside the runtime).
    static bool idle(RTController& c, uint64_t& dispatched);
    // Wakes a driver that waits on this controller for activity elsewhere.
    static void notifyActivity(RTController& c);
    // Waits on this (main) controller until a message arrives or activity changes from `seen`.
    static void waitActivity(RTController& c, uint64_t seen);
    static uint64_t activity(RTController& c);
    static bool empty(RTController& c);

    static void setCurrent(RTController* c);
    static void blocked(RTController& c, int step);
};

} // namespace rtdetail
