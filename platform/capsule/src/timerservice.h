// The timer service: deadlines on the runtime's clock, timeouts posted to the owners' controllers.
// With a real clock a thread of its own serves it; with a virtual clock the test driver fires what is due.
#pragma once

#include "capsule/rtmessage.h"
#include "capsule/rttiming.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <unordered_map>
#include <vector>

class RTActor;
class RTClock;
class RTController;
class RTThread;

namespace rtdetail {

struct TimerHandle
{
    std::atomic<bool> active {true};
    uint64_t serial = 0;
    const void* service = nullptr;
};

struct TimerIdAccess
{
    static void set(RTTimerId& id, std::shared_ptr<TimerHandle> h) { id._handle = std::move(h); }
    static std::shared_ptr<TimerHandle> get(const RTTimerId& id) { return id._handle; }
};

class TimerService
{
public:
    explicit TimerService(RTClock& clock);
    ~TimerService();

    // Real clock only: the thread that fires timers on time.
    bool startThread(std::size_t stack, int priority, std::string* error);
    void stopThread();

    RTTimerId start(RTTiming& port, RTController& controller, const RTTimespec& first,
        const RTTimespec& period, RTTypedValue data, RTPriority priority);
    // False when the id is not a running timer of this port.
    bool cancel(RTTiming& port, RTTimerId& id);
    // The capsule's timers end with it.
    void cancelAll(const RTActor& owner);
    // A one-shot timeout was taken from the queue for delivery: the timer is over.
    void delivered(uint64_t serial);

    void suspend();
    void resume();

    // Posts every timeout due now; returns how many.
    int fireDue();
    // The next deadline, none while suspended or when nothing runs.
    std::optional<RTTimespec> nextDeadline();

private:
    struct Record
    {
        RTTiming* port;
        RTController* controller;
        int64_t deadline;
        int64_t period; // 0: one-shot
        RTPriority priority;
        RTMessage data; // kept to copy into each timeout
        std::shared_ptr<TimerHandle> handle;
    };
    using Entry = std::pair<int64_t, uint64_t>; // deadline, serial

    int fireDueLocked(int64_t now);
    void erase(uint64_t serial);
    void run();

    RTClock& _clock;
    std::mutex _mutex;
    std::condition_variable _cv;
    std::unordered_map<uint64_t, Record> _records;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> _heap;
    uint64_t _nextSerial = 1;
    int _suspended = 0;
    bool _stop = false;
    std::unique_ptr<RTThread> _thread;
};

} // namespace rtdetail
