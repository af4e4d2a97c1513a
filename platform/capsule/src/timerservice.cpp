// Timer records, the deadline heap, firing and the timer thread.
#include "timerservice.h"

#include "actorcore.h"
#include "capsule/rtclock.h"
#include "capsule/rtcontroller.h"
#include "capsule/rtthread.h"
#include "controller_p.h"
#include "message_p.h"

#include <chrono>

namespace rtdetail {

// Keeps timers in two structures under one mutex: records by serial hold the truth, and a min-heap
// of deadline and serial gives the order of firing. Cancelling drops just the record, so heap
// entries can go stale, and an entry counts only while its record exists and carries the same
// deadline. Due timers become messages posted to the owner's controller, either by the service
// thread or by a caller of fireDue. A one-shot record stays after firing until it is delivered or
// cancelled, whereas a periodic one is pushed back with a new deadline.
TimerService::TimerService(RTClock& clock)
    : _clock(clock)
{
}

TimerService::~TimerService()
{
    // The thread goes first, since it would otherwise fire from the records being walked. Ids may
    // outlive the service through their shared handle, so each is marked inactive.
    stopThread();
    for (auto& [serial, r] : _records)
        r.handle->active.store(false);
}

bool TimerService::startThread(std::size_t stack, int priority, std::string* error)
{
    _thread = std::make_unique<RTThread>("RTTimerService", stack, priority);
    return _thread->start([this] { run(); }, error);
}

void TimerService::stopThread()
{
    {
        // Set under the mutex so that run cannot miss it between testing _stop and starting to
        // wait. The join comes after the unlock, because run needs the mutex to wake and leave.
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _cv.notify_all();
    if (_thread) {
        _thread->join();
        _thread.reset();
    }
}

void TimerService::run()
{
    std::unique_lock lock(_mutex);
    while (!_stop) {
        if (_suspended || _heap.empty()) {
            _cv.wait(lock);
            continue;
        }
        // A stale top merely wakes the thread early; fireDueLocked then drops it.
        const int64_t deadline = _heap.top().first;
        const int64_t now = _clock.now().nanoseconds();
        if (deadline > now) {
            // The monotonic clock is the steady clock's epoch on Linux.
            _cv.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
            continue;
        }
        fireDueLocked(now);
    }
}

RTTimerId TimerService::start(RTTiming& port, RTController& controller, const RTTimespec& first,
    const RTTimespec& period, RTTypedValue data, RTPriority priority)
{
    RTTimerId id;
    auto handle = std::make_shared<TimerHandle>();
    handle->service = this;
    const int64_t now = _clock.now().nanoseconds();
    const int64_t delay = first.nanoseconds() < 0 ? 0 : first.nanoseconds();
    Record r {&port, &controller, now + delay, period.nanoseconds() < 0 ? 0 : period.nanoseconds(), priority,
        {}, handle};
    MessageAccess::setData(r.data, data.type, data.data);
    bool wake;
    {
        std::lock_guard lock(_mutex);
        handle->serial = _nextSerial++;
        // Taken before the push: an empty heap means an untimed wait, and an earlier deadline must
        // cut the current one short. With 500 on top, 300 wakes the thread and 700 does not.
        wake = _heap.empty() || r.deadline < _heap.top().first;
        _heap.push({r.deadline, handle->serial});
        _records.emplace(handle->serial, std::move(r));
    }
    if (wake)
        _cv.notify_all();
    TimerIdAccess::set(id, std::move(handle));
    return id;
}

void TimerService::erase(uint64_t serial)
{
    const auto it = _records.find(serial);
    if (it == _records.end())
        return;
    it->second.handle->active.store(false);
    _records.erase(it);
}

bool TimerService::cancel(RTTiming& port, RTTimerId& id)
{
    std::shared_ptr<TimerHandle> handle = TimerIdAccess::get(id);
    // The caller's id is cleared even when the call then returns false.
    TimerIdAccess::set(id, nullptr);
    if (!handle || handle->service != this)
        return false;
    RTController* controller = nullptr;
    {
        std::lock_guard lock(_mutex);
        const auto it = _records.find(handle->serial);
        if (it == _records.end() || it->second.port != &port)
            return false;
        // Copied out because erase invalidates the iterator, and discard runs after the mutex is
        // released.
        controller = it->second.controller;
        erase(handle->serial);
    }
    // A timeout already queued goes too; one a state deferred is in the port's deferred queue, not here.
    const uint64_t serial = handle->serial;
    ControllerAccess::discard(
        *controller, [serial](const RTMessage& m) { return MessageAccess::timer(m) == serial; });
    return true;
}

void TimerService::cancelAll(const RTActor& owner)
{
    std::lock_guard lock(_mutex);
    for (auto it = _records.begin(); it != _records.end();) {
        if (it->second.port->getOwner() == &owner) {
            it->second.handle->active.store(false);
            it = _records.erase(it);
        } else {
            ++it;
        }
    }
}

void TimerService::delivered(uint64_t serial)
{
    std::lock_guard lock(_mutex);
    const auto it = _records.find(serial);
    if (it != _records.end() && it->second.period == 0)
        erase(serial);
}

void TimerService::suspend()
{
    std::lock_guard lock(_mutex);
    // Suspensions nest: two calls need two resumes before anything fires.
    ++_suspended;
}

void TimerService::resume()
{
    {
        std::lock_guard lock(_mutex);
        if (_suspended == 0)
            return;
        --_suspended;
    }
    _cv.notify_all();
}

int TimerService::fireDue()
{
    std::lock_guard lock(_mutex);
    return fireDueLocked(_clock.now().nanoseconds());
}

std::optional<RTTimespec> TimerService::nextDeadline()
{
    std::lock_guard lock(_mutex);
    // Prunes stale entries, so that the deadline reported belongs to a live timer.
    while (!_heap.empty()) {
        const auto [deadline, serial] = _heap.top();
        const auto it = _records.find(serial);
        if (it != _records.end() && it->second.deadline == deadline)
            break;
        _heap.pop(); // cancelled or rescheduled
    }
    if (_suspended || _heap.empty())
        return std::nullopt;
    return RTTimespec::fromNanoseconds(_heap.top().first);
}

int TimerService::fireDueLocked(int64_t now)
{
    int fired = 0;
    while (!_suspended && !_heap.empty() && _heap.top().first <= now) {
        const auto [deadline, serial] = _heap.top();
        _heap.pop();
        const auto it = _records.find(serial);
        if (it == _records.end() || it->second.deadline != deadline)
            continue;
        Record& r = it->second;
        RTMessage* m = MessageAccess::make(
            MessageAccess::Kind::Signal, RTProtocolDescriptor::firstSignal, r.priority, r.port, 0);
        MessageAccess::setData(*m, r.data.getType(), r.data.getData());
        MessageAccess::setTimer(*m, serial);
        ControllerAccess::post(*r.controller, m);
        ++fired;
        if (r.period > 0) {
            // Steps from the old deadline, not from now, so small delays do not add up. With
            // period 100 and deadline 1000, now 1050 gives 1100, while now 1350 gives 1450. Either
            // way the new deadline lies after now, which lets the loop end.
            r.deadline += r.period;
            if (r.deadline <= now)
                r.deadline = now + r.period; // after a stall, skip the missed periods rather than burst
            _heap.push({r.deadline, serial});
        } else {
            r.deadline = -1; // fired; the record lives until the timeout is delivered or cancelled
        }
    }
    return fired;
}

} // namespace rtdetail
