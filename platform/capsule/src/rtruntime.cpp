// The runtime: controllers and threads in table order, start-up, the test driver's idle detection on the
// virtual clock, the program's main loop and the test-only shutdown.
#include "capsule/rtruntime.h"

#include "actorcore.h"
#include "capsule/rtcontroller.h"
#include "capsule/rtdiagnostics.h"
#include "capsule/rtthread.h"
#include "controller_p.h"
#include "diagnostics_p.h"
#include "message_p.h"
#include "runtime_p.h"
#include "structure.h"
#include "timerservice.h"

#include <limits>
#include <mutex>

namespace {

// The one runtime of the process: claimed in the constructor, given up in the destructor.
std::atomic<RTRuntime*> gCurrent {nullptr};
// Guards the runtime's _trace pointer, which controllers on several threads may read while the
// hook is being replaced.
std::mutex gTraceMutex;

} // namespace

// A controller and the thread that start() lets run it.
struct RTRuntime::Peer
{
    std::unique_ptr<RTPeerController> controller;
    std::unique_ptr<RTThread> thread;
};

using rtdetail::ControllerAccess;

// Without a clock in the options the monotonic one is used. Peers are created here, but their
// threads do not run before start().
RTRuntime::RTRuntime(RTRuntimeOptions options)
    : _options(std::move(options))
    , _clock(_options.clock ? _options.clock : &RTMonotonicClock::instance())
    , _main(std::make_unique<RTController>(*this, "main"))
    , _structure(std::make_unique<rtdetail::Structure>())
    , _timers(std::make_unique<rtdetail::TimerService>(*_clock))
{
    for (const RTLogicalThread& t : _options.threads) {
        auto peer = std::make_unique<Peer>();
        peer->controller = std::make_unique<RTPeerController>(*this, t.name);
        peer->thread = std::make_unique<RTThread>(t.name, t.stackSize, t.priority);
        _peers.push_back(std::move(peer));
    }
    RTRuntime* expected = nullptr;
    // Compare and exchange in one step, so that of two runtimes built at the same moment only one
    // can claim the place.
    if (!gCurrent.compare_exchange_strong(expected, this))
        rtdetail::fatal("a second runtime while one runs in this process");
}

RTRuntime::~RTRuntime()
{
    // Does nothing if the program has called it already.
    shutdown();
    RTRuntime* self = this;
    gCurrent.compare_exchange_strong(self, nullptr);
}

RTRuntime* RTRuntime::current()
{
    return gCurrent.load();
}

// The main controller is tried first, so a logical thread that is also called "main" is not found
// here. An unknown name gives null, which incarnate turns into an error.
RTController* RTRuntime::controller(std::string_view name) const
{
    if (name == _main->getName())
        return _main.get();
    for (const auto& p : _peers)
        if (name == p->controller->getName())
            return p->controller.get();
    return nullptr;
}

const RTThread* RTRuntime::thread(std::string_view name) const
{
    for (const auto& p : _peers)
        if (name == p->thread->name())
            return p->thread.get();
    return nullptr;
}

// Works once: a second call, or a top capsule that cannot be created, gives an empty id. Peer
// threads are started before the top capsule, whose start-up may already place capsules on them.
RTActorId RTRuntime::start(const RTActorClass& top, RTTypedValue data)
{
    RTActorId id;
    if (_started)
        return id;
    _started = true;
    // incarnate compares the current controller with the target to decide whether it may start a
    // capsule on the spot, so the calling thread has to be known as main.
    ControllerAccess::setCurrent(_main.get());
    for (const auto& p : _peers) {
        RTPeerController* c = p->controller.get();
        std::string error;
        // A thread that fails to start is reported and the start-up goes on.
        if (!p->thread->start([c] { c->run(); }, &error))
            RTDiagnostics::write("capsule runtime: " + error + "\n");
    }
    // On a virtual clock no timer thread is wanted, as runUntilIdle fires the due timers itself.
    if (!_clock->isVirtual()) {
        std::string error;
        if (!_timers->startThread(_options.timerStack, _options.timerPriority, &error))
            RTDiagnostics::write("capsule runtime: " + error + "\n");
    }
    _top = rtdetail::RuntimeAccess::createTop(*this, top, data);
    if (_top)
        rtdetail::ActorHandle::of(id) = rtdetail::ActorAccess::core(*_top).handle;
    return id;
}

namespace {

bool peersIdle(const std::vector<RTPeerController*>& peers)
{
    // Twice, with the count of messages each served: a controller that went busy and idle again between
    // the two looks may have sent to one already looked at.
    std::vector<uint64_t> seen(peers.size());
    for (std::size_t i = 0; i < peers.size(); ++i)
        if (!ControllerAccess::idle(*peers[i], seen[i]))
            return false;
    // If peer 0 was idle at count 5 and then served a message from peer 1, it now shows 6 and the
    // answer is false.
    for (std::size_t i = 0; i < peers.size(); ++i) {
        uint64_t again = 0;
        if (!ControllerAccess::idle(*peers[i], again) || again != seen[i])
            return false;
    }
    return true;
}

} // namespace

void RTRuntime::runUntilIdle()
{
    runUntilIdle(std::numeric_limits<std::size_t>::max());
}

// Returns true once nothing is left to do and false when the budget runs out. The budget counts
// messages dispatched on main only: with 3 messages waiting and a budget of 3 the result is false,
// although the queue is then empty.
bool RTRuntime::runUntilIdle(std::size_t budget)
{
    ControllerAccess::setCurrent(_main.get());
    std::vector<RTPeerController*> peers;
    for (const auto& p : _peers)
        peers.push_back(p->controller.get());
    // Tells controllerIdle that someone is waiting for peers to finish, so it must be raised
    // before the first look at them.
    ++_drivers;
    bool idle = true;
    for (;;) {
        while (RTMessage* m = ControllerAccess::tryPop(*_main)) {
            ControllerAccess::dispatch(*_main, m);
            if (--budget == 0)
                break;
        }
        if (budget == 0) {
            idle = false;
            break;
        }
        // Read before the look at the peers. If one becomes idle after that look, the count has
        // changed and waitActivity does not sleep through it.
        const uint64_t seen = ControllerAccess::activity(*_main);
        if (peersIdle(peers)) {
            // Timers fire only when no controller has work left, which keeps runs on the virtual
            // clock repeatable. What they posted is served by the next round.
            if (_clock->isVirtual() && _timers->fireDue() > 0)
                continue;
            // A peer may have posted to main just before it became idle, so the queue is looked at
            // once more.
            if (ControllerAccess::empty(*_main))
                break;
            continue;
        }
        ControllerAccess::waitActivity(*_main, seen);
    }
    --_drivers;
    return idle;
}

// Moves the virtual clock from deadline to deadline, so each timeout is handled at its own time.
// From 10 by 5 with timers at 12 and 14, the clock stands at 12, then 14, then 15. A clock that
// cannot be set is left alone and just the waiting work is done.
void RTRuntime::advance(const RTTimespec& by)
{
    auto* clock = dynamic_cast<RTVirtualClock*>(_clock);
    if (!clock) {
        runUntilIdle();
        return;
    }
    const RTTimespec target = clock->now() + by;
    for (;;) {
        runUntilIdle();
        // Asked anew after each run, because the transitions may have set or cancelled timers
        // within the span.
        const std::optional<RTTimespec> next = _timers->nextDeadline();
        if (!next || *next > target)
            break;
        clock->set(*next);
    }
    clock->set(target);
    runUntilIdle();
}

void RTRuntime::runMainUntil(const std::function<bool()>& done)
{
    ControllerAccess::setCurrent(_main.get());
    // Tested before serving, so a condition that already holds does not wait for a message.
    if (done && done())
        return;
    ControllerAccess::serve(*_main, done);
}

void RTRuntime::post(RTController& controller, std::function<void()> call)
{
    ControllerAccess::post(
        controller, rtdetail::MessageAccess::makeCall(std::move(call), RTPriority::General), true);
}

// The flag and the hook change under one lock. An empty function turns tracing off.
void RTRuntime::setTraceHook(std::function<void(const RTTraceEvent&)> hook)
{
    std::lock_guard lock(gTraceMutex);
    _tracing.store(bool(hook));
    _trace
        = hook ? std::make_shared<const std::function<void(const RTTraceEvent&)>>(std::move(hook)) : nullptr;
}

int RTRuntime::runMain()
{
    ControllerAccess::setCurrent(_main.get());
    ControllerAccess::serve(*_main, [this] { return _stopped.load(); });
    return _status.load();
}

// The status is stored before the flag, so runMain finds it in place when it sees the flag and
// returns.
void RTRuntime::stop(int status)
{
    _status.store(status);
    _stopped.store(true);
    post(*_main, [] {}); // wakes the main loop to see it
}

// The order matters: timers and controllers stop, the threads are joined, the queues are emptied,
// the capsules are deleted, and the peers go last because capsules point to their controllers.
void RTRuntime::shutdown()
{
    if (_shutDown)
        return;
    _shutDown = true;
    _timers->stopThread();
    // All peers are told to stop before the first join, so they wind down side by side.
    for (const auto& p : _peers)
        ControllerAccess::stop(*p->controller);
    for (const auto& p : _peers)
        p->thread->join();
    // Capsule deletions posted to controllers that will not serve them again.
    std::vector<RTController*> all {_main.get()};
    for (const auto& p : _peers)
        all.push_back(p->controller.get());
    // With the threads joined, this thread may empty their queues. Deletions must still run, since
    // a destroyed capsule is no longer reached from the top one; other messages are just released.
    for (RTController* c : all) {
        while (RTMessage* m = ControllerAccess::tryPop(*c)) {
            if (rtdetail::MessageAccess::isCleanup(*m))
                ControllerAccess::dispatch(*c, m);
            else
                rtdetail::MessageAccess::release(m);
        }
    }
    rtdetail::RuntimeAccess::deleteAll(*this);
    for (auto& p : _peers) {
        p->thread.reset();
        p->controller.reset();
    }
}

namespace rtdetail {

// Wakes a driver waiting in runUntilIdle. Main itself is left out, as it is the one that waits.
void RuntimeAccess::controllerIdle(RTRuntime& rt, RTController& c)
{
    if (&c != rt._main.get() && rt._drivers.load() > 0)
        ControllerAccess::notifyActivity(*rt._main);
}

void RuntimeAccess::timerDelivered(RTRuntime& rt, uint64_t serial)
{
    rt._timers->delivered(serial);
}

// The hook is copied under the mutex and called without it, so it may itself call setTraceHook.
// The shared pointer keeps a hook that is replaced meanwhile alive until the call ends.
void RuntimeAccess::trace(RTRuntime& rt, const RTActor& actor, const RTMessage& m)
{
    std::shared_ptr<const std::function<void(const RTTraceEvent&)>> hook;
    {
        std::lock_guard lock(gTraceMutex);
        hook = rt._trace;
    }
    if (!hook)
        return;
    const std::string data = m.encodeData();
    const RTTraceEvent event {actor, m.getPort() ? m.getPort()->getName() : "", m.getIndex(),
        m.getSignalName(), data, m.getPriority(), m.isInvoked()};
    (*hook)(event);
}

} // namespace rtdetail
