// Capsule runtime speed: messages through one controller against the same through a bare one-thread queue,
// ping-pong across two controllers against a bare mutex-and-condition-variable hand-off between two
// threads, invoke, and the lateness of 50 ms timers.
// ZEL_BENCH_SMOKE set (CI's one short run of every benchmark): 10 timers instead of 200.
#include "capsule/capsule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Times message passing by giving a handler a countdown and one first message; each handled
// message then sends the next until the count runs out. Num carries "num" in both directions, so
// the same signal can go out and come back, and "ask" with "value" serves the invoke. Each capsule
// benchmark starts a runtime, finds its actor by dynamic_cast and drives that actor's ports
// directly. The anchors repeat the message counts of their capsule counterparts, so items per
// second can be compared. The timer benchmark instead collects how late each timeout arrives.
const RTProtocolClass Num {
    "Num", {{"num", RTType_int32_t}, "ask"}, {{"num", RTType_int32_t}, {"value", RTType_int32_t}}};

// ---- one controller: a capsule sends to itself through a wired pair of its own ports --------------------

class Loop : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Loop;
        // The only transition belongs to the innermost state, so the initial one leads all the way
        // down to LeafS. With rtStay the actor remains there for the whole run.
        static const RTActorClass& cls = RTActorClass::define<C>("Loop")
                                             .states({{"RunS", {{"InnerS", {"LeafS"}}}}})
                                             .initial("TOP", nullptr, "RunS/InnerS/LeafS")
                                             .transitions({{"LeafS", "in", "num", &C::next, rtStay}})
                                             .connectors({{"out", "in"}})
                                             .build();
        return cls;
    }
    // Conjugate, because this end sends what the base end receives; the connector above joins the
    // two ports inside the same actor.
    RTProtocol out {this, "out", Num.conjugate(), {.isPublic = false}};
    RTProtocol in {this, "in", Num.base(), {.isPublic = false}};
    int32_t remaining = 0;

private:
    void next()
    {
        // The message that starts the batch counts too. With a batch of 3 the values 3, 2 and 1
        // are dispatched, and the third dispatch brings remaining to 0 and sends nothing, so the
        // queue runs dry.
        if (--remaining > 0)
            out.send("num", remaining);
    }
};

void BM_OneControllerSendAndDispatch(benchmark::State& state)
{
    // Declared before the runtime that holds its address, so that it is destroyed after it.
    RTVirtualClock clock;
    RTRuntime rt({.clock = &clock});
    auto* loop = dynamic_cast<Loop*>(rt.start(Loop::rtClass()).actor());
    const int32_t batch = 100000;
    for (auto _ : state) {
        loop->remaining = batch;
        loop->out.send("num", batch);
        rt.runUntilIdle();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_OneControllerSendAndDispatch)->Unit(benchmark::kMillisecond);

// The anchor: the same sends and dispatches through a bare queue on one thread: a mutex-guarded deque of
// (signal, value) and a handler called through a pointer, which sends the next.
struct BareMessage
{
    int signal;
    int32_t value;
};

class BareLoop
{
public:
    void send(int signal, int32_t value)
    {
        std::lock_guard lock(_mutex);
        _queue.push_back({signal, value});
    }
    void runUntilIdle()
    {
        for (;;) {
            BareMessage m;
            {
                // The lock covers only the taking of the message. The handler runs after its
                // release because next() calls send(), which locks the same non-recursive mutex
                // and would otherwise deadlock.
                std::lock_guard lock(_mutex);
                if (_queue.empty())
                    return;
                m = _queue.front();
                _queue.pop_front();
            }
            (this->*_handlers[m.signal])(m.value);
        }
    }
    int32_t remaining = 0;

private:
    void next(int32_t)
    {
        if (--remaining > 0)
            send(0, remaining);
    }
    using Handler = void (BareLoop::*)(int32_t);
    // Indexed by the message's signal without a range check, so 0 is the only valid signal.
    const Handler _handlers[1] = {&BareLoop::next};
    std::mutex _mutex;
    std::deque<BareMessage> _queue;
};

void BM_AnchorBareQueueSendAndDispatch(benchmark::State& state)
{
    BareLoop loop;
    const int32_t batch = 100000;
    for (auto _ : state) {
        loop.remaining = batch;
        loop.send(0, batch);
        loop.runUntilIdle();
        benchmark::DoNotOptimize(loop.remaining);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_AnchorBareQueueSendAndDispatch)->Unit(benchmark::kMillisecond);

// ---- ping-pong across two controllers
// ----------------------------------------------------------------------

class Ponger : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Ponger;
        static const RTActorClass& cls = RTActorClass::define<C>("Ponger")
                                             .transitions({{"TOP", "port", "num", &C::answer, rtStay}})
                                             .build();
        return cls;
    }
    RTProtocol port {this, "port", Num.base()};

private:
    // Sends back the number it received, so one "num" from the pinger makes a full round trip.
    void answer() { port.send("num", *getMsg()->dataAs<int32_t>()); }
};

class Pinger : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Pinger;
        static const RTActorClass& cls = RTActorClass::define<C>("Pinger")
                                             .transitions({{"TOP", "port", "num", &C::again, rtStay},
                                                 {"TOP", "local", "value", &C::noop, rtStay}})
                                             .build();
        return cls;
    }
    RTProtocol port {this, "port", Num.conjugate()};
    RTProtocol local {this, "local", Num.conjugate()};
    // Round trips left in the batch. It must be set before the first send, and must fit in int32_t
    // because it is also sent as the payload.
    int64_t remaining = 0;

private:
    void again()
    {
        if (--remaining > 0)
            port.send("num", int32_t(remaining));
    }
    void noop() { }
};

class Answerer : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Answerer;
        static const RTActorClass& cls = RTActorClass::define<C>("Answerer")
                                             .transitions({{"TOP", "port", "ask", &C::answer, rtStay}})
                                             .build();
        return cls;
    }
    RTProtocol port {this, "port", Num.base()};

private:
    // Answers the sender's invoke, which returns this as its reply message.
    void answer() { port.reply("value", int32_t(1)); }
};

class Table : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Table;
        static const RTActorClass& cls
            = RTActorClass::define<C>("Table")
                  .states({"S1"})
                  .initial("TOP", &C::init, "S1")
                  .connectors({{"pinger.port", "ponger.port"}, {"pinger.local", "answerer.port"}})
                  .build();
        return cls;
    }
    RTRole pinger {this, "pinger", &Pinger::rtClass, RTRole::Fixed};
    RTRole answerer {this, "answerer", &Answerer::rtClass, RTRole::Fixed};
    // Optional because init() fills it itself, which lets the ponger be placed on the Worker
    // thread while the pinger is not.
    RTRole ponger {this, "ponger", &Ponger::rtClass, RTRole::Optional};
    RTFrame frame {this};

private:
    void init() { frame.incarnate(ponger, Ponger::rtClass(), {.thread = "Worker"}); }
};

void BM_TwoControllersPingPong(benchmark::State& state)
{
    RTRuntime rt({.threads = {{"Worker", 20000, 1}}});
    auto* table = dynamic_cast<Table*>(rt.start(Table::rtClass()).actor());
    rt.runUntilIdle();
    auto* pinger = dynamic_cast<Pinger*>(table->pinger.occupant());
    const int64_t batch = 20000;
    for (auto _ : state) {
        pinger->remaining = batch;
        pinger->port.send("num", int32_t(batch));
        // The main side has nothing to do whenever the message is with the Worker, so the wait
        // ends on the pinger's count and not on an empty queue.
        rt.runMainUntil([&] { return pinger->remaining <= 0; });
    }
    state.SetItemsProcessed(state.iterations() * batch); // round trips: two hand-offs each
}
// Real time, since the CPU time of the main thread would leave out the other thread's work and the
// waiting between hand-offs.
BENCHMARK(BM_TwoControllersPingPong)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: the same round trips through a bare queue of a mutex and a condition variable per thread.
class BareQueue
{
public:
    void push(int v)
    {
        {
            std::lock_guard lock(_mutex);
            _items.push_back(v);
        }
        _cv.notify_one();
    }
    int pop()
    {
        std::unique_lock lock(_mutex);
        // The condition covers both an item pushed before the wait began and a wake-up without any
        // item.
        _cv.wait(lock, [&] { return !_items.empty(); });
        const int v = _items.front();
        _items.pop_front();
        return v;
    }

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    std::deque<int> _items;
};

void BM_AnchorMutexCondvarPingPong(benchmark::State& state)
{
    BareQueue toWorker, toMain;
    std::thread worker([&] {
        for (;;) {
            const int v = toWorker.pop();
            // A negative number is the order to stop; the round trips use only 20000 down to 1.
            if (v < 0)
                return;
            toMain.push(v);
        }
    });
    const int batch = 20000;
    for (auto _ : state) {
        int remaining = batch;
        toWorker.push(remaining);
        while (--remaining > 0) {
            toMain.pop();
            toWorker.push(remaining);
        }
        // Takes the answer to the last push. The loop pops one fewer than it was sent: for a batch
        // of 3 it pops twice after three pushes. An answer left behind would put the next
        // iteration one step ahead.
        toMain.pop();
    }
    // Must come before join(), or the worker would stay blocked in pop() and join() would never
    // return.
    toWorker.push(-1);
    worker.join();
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_AnchorMutexCondvarPingPong)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Invoke(benchmark::State& state)
{
    RTVirtualClock clock;
    RTRuntime rt({.threads = {{"Worker", 20000, 1}}, .clock = &clock});
    auto* table = dynamic_cast<Table*>(rt.start(Table::rtClass()).actor());
    rt.runUntilIdle();
    auto* pinger = dynamic_cast<Pinger*>(table->pinger.occupant());
    int64_t answered = 0;
    for (auto _ : state) {
        const RTMessage reply = pinger->local.invoke("ask");
        answered += reply.isValid() ? 1 : 0;
    }
    // Compared once after the timed loop; a single invalid reply is enough to mark the run as
    // failed.
    if (answered != state.iterations())
        state.SkipWithError("an invoke got no reply");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Invoke);

// ---- timer lateness: a 50 ms one-shot re-armed from its own timeout for 10 s
// -------------------------------

const int kTicks = std::getenv("ZEL_BENCH_SMOKE") ? 10 : 200;

class Metronome : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Metronome;
        static const RTActorClass& cls = RTActorClass::define<C>("Metronome")
                                             .transitions({{"TOP", "tick", "timeout", &C::onTick, rtStay}})
                                             .build();
        return cls;
    }
    RTTiming tick {this, "tick"};
    std::vector<int64_t> lateness; // ns
    int ticks = 0;

    void arm()
    {
        // Taken before the timer is set, so the cost of setting it counts as lateness. Each due
        // time starts from the present moment, so one late timeout does not add to the next one's
        // figure.
        _due = RTTimespec::now() + kPeriod;
        tick.informIn(kPeriod);
    }

private:
    static constexpr RTTimespec kPeriod {0, 50000000};
    void onTick()
    {
        // Read the clock first, before the bookkeeping can add to the measured delay.
        lateness.push_back((RTTimespec::now() - _due).nanoseconds());
        // The last tick does not arm again; ticks then equals kTicks, which ends the wait in the
        // benchmark.
        if (++ticks < kTicks)
            arm();
    }
    RTTimespec _due;
};

void BM_TimerLateness50ms(benchmark::State& state)
{
    for (auto _ : state) {
        RTRuntime rt;
        auto* m = dynamic_cast<Metronome*>(rt.start(Metronome::rtClass()).actor());
        // The actor does not start its own timer, so without this call no tick would come and the
        // wait below would not end.
        m->arm();
        rt.runMainUntil([&] { return m->ticks >= kTicks; });
        std::vector<int64_t> l = m->lateness;
        std::sort(l.begin(), l.end());
        // With 200 samples this is index 100, the upper of the two middle values; dividing by 1e6
        // turns nanoseconds into milliseconds.
        state.counters["median_ms"] = double(l[l.size() / 2]) / 1e6;
        state.counters["worst_ms"] = double(l.back()) / 1e6;
        state.counters["timeouts"] = double(l.size());
    }
}
// One iteration already takes about 200 x 50 ms = 10 s, and a further one would overwrite the
// counters.
BENCHMARK(BM_TimerLateness50ms)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
