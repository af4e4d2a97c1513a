// Controllers: the locked priority queue, the serving loop, and what the test driver reads to find the
// runtime idle.
#include "capsule/rtcontroller.h"

#include "actorcore.h"
#include "capsule/rtdiagnostics.h"
#include "capsule/rtruntime.h"
#include "controller_p.h"
#include "message_p.h"
#include "runtime_p.h"

namespace {
// Delivers queued messages on a controller's thread. Other threads post under the controller's
// mutex and wake it; serve() pops one message at a time, releases the lock and passes it to
// dispatch(), which runs a call, starts an actor or delivers a signal. A test driver judges
// idleness from the queue, the _waiting flag and the _blocked count, and sleeps on the same
// condition variable in waitActivity(). This pointer tells code which controller its thread is
// serving, and is null until setCurrent() is called there.
thread_local RTController* tlsCurrent = nullptr;
}

RTController::RTController(RTRuntime& runtime, std::string name)
    : _runtime(runtime)
    , _name(std::move(name))
    , _queue(std::make_unique<rtdetail::MessageQueue>())
{
}

RTController::~RTController() = default;

void RTController::perror(const char* text) const
{
    RTDiagnostics::write(std::string(text ? text : "") + lastError() + "\n");
}

std::string RTController::lastError() const
{
    std::lock_guard lock(_errorMutex);
    return _lastError;
}

void RTController::setLastError(std::string text)
{
    std::lock_guard lock(_errorMutex);
    _lastError = std::move(text);
}

RTController* RTController::current()
{
    return tlsCurrent;
}

void RTPeerController::run()
{
    rtdetail::ControllerAccess::setCurrent(this);
    rtdetail::ControllerAccess::serve(*this, nullptr);
}

RTBlockingScope::RTBlockingScope()
    : _controller(RTController::current())
{
    if (_controller) {
        // Counted before the idle report, so that an idle() check made in answer to it already
        // sees the controller as blocked.
        rtdetail::ControllerAccess::blocked(*_controller, +1);
        rtdetail::RuntimeAccess::controllerIdle(_controller->runtime(), *_controller);
    }
}

RTBlockingScope::~RTBlockingScope()
{
    if (_controller)
        rtdetail::ControllerAccess::blocked(*_controller, -1);
}

namespace rtdetail {

void ControllerAccess::setCurrent(RTController* c)
{
    tlsCurrent = c;
}

void ControllerAccess::blocked(RTController& c, int step)
{
    c._blocked.fetch_add(step);
}

void ControllerAccess::post(RTController& c, RTMessage* m, bool system)
{
    const int level = system ? MessageQueue::kSystemLevel : int(m->getPriority());
    bool wake;
    {
        std::lock_guard lock(c._mutex);
        c._queue->pushBack(m, level);
        // Read under the lock that also guards the queue. If nobody is waiting, the serving thread
        // will look at the queue again before it sleeps, so no wake-up is lost.
        wake = c._waiting || c._driverWaiting;
    }
    if (wake)
        c._cv.notify_one();
}

void ControllerAccess::postFront(RTController& c, RTMessage* m)
{
    std::lock_guard lock(c._mutex);
    c._queue->pushFront(m, int(m->getPriority()));
    // Only the controller's own transition recalls: its thread is not waiting.
}

RTMessage* ControllerAccess::tryPop(RTController& c)
{
    std::lock_guard lock(c._mutex);
    RTMessage* m = c._queue->popFront();
    if (m)
        c._queue->resetCursors();
    return m;
}

void ControllerAccess::dispatch(RTController& c, RTMessage* m)
{
    RTRuntime& rt = c.runtime();
    switch (MessageAccess::kind(*m)) {
    case MessageAccess::Kind::Call:
        (*MessageAccess::call(*m))();
        MessageAccess::release(m);
        break;
    case MessageAccess::Kind::Initial:
        // The actor may have gone while the message was queued; the message is then freed without
        // effect.
        if (RTActor* a = MessageAccess::target(*m); a && ActorAccess::core(*a).alive.load())
            RuntimeAccess::startOnController(rt, *a, *m);
        MessageAccess::release(m);
        break;
    case MessageAccess::Kind::Signal: {
        // Cleared before delivery so that the flag afterwards speaks for this delivery only. If it
        // was set meanwhile, the message now belongs to whoever took it and must not be released
        // below.
        MessageAccess::setTaken(*m, false);
        RTActor* a = MessageAccess::receiver(*m);
        if (a && ActorAccess::core(*a).alive.load()) {
            if (const uint64_t timer = MessageAccess::timer(*m))
                RuntimeAccess::timerDelivered(rt, timer);
            MessageAccess::setDispatching(*m, true);
            deliver(*a, *m);
            MessageAccess::setDispatching(*m, false);
            RuntimeAccess::afterTransition(rt, *a);
        }
        if (!MessageAccess::taken(*m))
            MessageAccess::release(m);
        break;
    }
    }
    c._dispatched.fetch_add(1, std::memory_order_relaxed);
}

// Runs until stop() is called or done() holds. done() is asked only after a dispatch, so a change
// in its answer does not wake a sleeping controller.
void ControllerAccess::serve(RTController& c, const std::function<bool()>& done)
{
    for (;;) {
        RTMessage* m = nullptr;
        {
            std::unique_lock lock(c._mutex);
            for (;;) {
                // Checked before popping, so messages still queued at stop() are left there.
                if (c._stopping)
                    return;
                m = c._queue->popFront();
                if (m) {
                    c._queue->resetCursors();
                    c._waiting = false;
                    break;
                }
                // The first empty look reports idle with the lock released, since idle() takes the
                // same mutex. A message may arrive in that gap, so the queue is looked at once
                // more before sleeping. The flag stays set over spurious wake-ups, so each idle
                // spell is reported once.
                if (!c._waiting) {
                    c._waiting = true;
                    lock.unlock();
                    RuntimeAccess::controllerIdle(c.runtime(), c);
                    lock.lock();
                    continue;
                }
                c._cv.wait(lock);
            }
        }
        dispatch(c, m);
        if (done && done())
            return;
    }
}

void ControllerAccess::stop(RTController& c)
{
    {
        std::lock_guard lock(c._mutex);
        c._stopping = true;
    }
    c._cv.notify_all();
}

int ControllerAccess::discard(RTController& c, const std::function<bool(const RTMessage&)>& pred)
{
    RTMessage* taken;
    {
        std::lock_guard lock(c._mutex);
        // The predicate runs with the mutex held and must not post to this controller. The matches
        // are dropped only after the lock is released.
        taken = c._queue->takeIf([&](const RTMessage& m) { return pred(m); });
    }
    int n = 0;
    while (taken) {
        RTMessage* next = MessageAccess::next(*taken);
        MessageAccess::next(*taken) = nullptr;
        MessageAccess::drop(taken);
        taken = next;
        ++n;
    }
    return n;
}

// A blocked controller counts as idle even with messages queued. The dispatch count lets a caller
// compare two looks and notice work done in between.
bool ControllerAccess::idle(RTController& c, uint64_t& dispatched)
{
    std::lock_guard lock(c._mutex);
    dispatched = c._dispatched.load(std::memory_order_relaxed);
    return (c._queue->empty() && c._waiting) || c._blocked.load() > 0;
}

bool ControllerAccess::empty(RTController& c)
{
    std::lock_guard lock(c._mutex);
    return c._queue->empty();
}

void ControllerAccess::notifyActivity(RTController& c)
{
    bool wake;
    {
        std::lock_guard lock(c._mutex);
        ++c._activity;
        wake = c._driverWaiting;
    }
    if (wake)
        c._cv.notify_one();
}

uint64_t ControllerAccess::activity(RTController& c)
{
    std::lock_guard lock(c._mutex);
    return c._activity;
}

// The caller passes the count it read from activity() before making its own checks. If
// notifyActivity() ran since then, the counts differ and the wait ends at once.
void ControllerAccess::waitActivity(RTController& c, uint64_t seen)
{
    std::unique_lock lock(c._mutex);
    c._driverWaiting = true;
    c._cv.wait(lock, [&] { return !c._queue->empty() || c._activity != seen || c._stopping; });
    c._driverWaiting = false;
}

} // namespace rtdetail
