// The front-panel test harness: runtime, trace and waiting.
#include "panelharness.h"

#include "capasyncmessagehandler.h"
#include "cappushbuttonchangeinterrupthandlergrv4.h"
#include "logicalthreads.h"

#include <condition_variable>
#include <thread>
#include <utility>

namespace panelharness {

std::string TraceEntry::local() const
{
    return port + "[" + std::to_string(index) + "] " + signal + "(" + data + ")";
}

std::string TraceEntry::str() const
{
    return actor + "." + local();
}

void MessageTrace::add(TraceEntry entry)
{
    std::lock_guard lock(_mutex);
    _entries.push_back(std::move(entry));
}

std::vector<TraceEntry> MessageTrace::entries() const
{
    // Returns a copy made under the lock, so callers can go through it while other threads keep
    // adding entries.
    std::lock_guard lock(_mutex);
    return _entries;
}

std::vector<std::string> MessageTrace::lines() const
{
    std::vector<std::string> out;
    for (const TraceEntry& e : entries())
        out.push_back(e.str());
    return out;
}

std::vector<std::string> MessageTrace::at(std::string_view actorSuffix) const
{
    std::vector<std::string> out;
    // Entries without a port are left out, and so is the actor's name, which lets a test compare
    // lines without knowing where in the tree the actor sits.
    for (const TraceEntry& e : entries())
        if (e.actor.ends_with(actorSuffix) && !e.port.empty())
            out.push_back(e.local());
    return out;
}

namespace {

bool containsAll(const std::string& line, std::initializer_list<std::string_view> parts)
{
    // Plain substrings, in no particular order: "sigGet" also matches a line with
    // "sigGetResponse". An empty list matches every line.
    for (std::string_view p : parts)
        if (line.find(p) == std::string::npos)
            return false;
    return true;
}

} // namespace

int MessageTrace::count(std::initializer_list<std::string_view> parts) const
{
    int n = 0;
    for (const std::string& line : lines())
        n += containsAll(line, parts) ? 1 : 0;
    return n;
}

int MessageTrace::indexOf(std::initializer_list<std::string_view> parts) const
{
    // One line per entry, so the index also fits entries() taken from the same state. Comparing
    // two indexes tells which message was traced first; take() and clear() start the numbering
    // again.
    const std::vector<std::string> all = lines();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (containsAll(all[i], parts))
            return int(i);
    return -1;
}

std::vector<TraceEntry> MessageTrace::take()
{
    std::lock_guard lock(_mutex);
    // Reading and emptying happen under one lock, so an entry added meanwhile is either in the
    // result or kept for the next call.
    return std::exchange(_entries, {});
}

void MessageTrace::clear()
{
    take();
}

std::size_t MessageTrace::size() const
{
    std::lock_guard lock(_mutex);
    return _entries.size();
}

Harness::Harness()
{
    RTRuntimeOptions options;
    options.threads.assign(kPanelLogicalThreads.begin(), kPanelLogicalThreads.end());
    options.clock = &_clock;
    _rt = std::make_unique<RTRuntime>(std::move(options));
    _rt->setTraceHook([this](const RTTraceEvent& event) { onTrace(event); });
}

Harness::~Harness()
{
    shutdown();
}

void Harness::shutdown()
{
    // Makes a second call do nothing, as when a test shuts down itself and the destructor follows.
    if (std::exchange(_shutDown, true))
        return;
    // The loops are told to stop before the runtime goes down. These calls act on the classes, not
    // on one harness, so allowLoops() at the end lifts the stop for the next harness in the
    // process.
    CapAsyncMessageHandler::stopEventLoops();
    CapPushButtonChangeInterruptHandlerGRV4::stopLoops();
    _rt->shutdown();
    CapPushButtonChangeInterruptHandlerGRV4::allowLoops();
}

void Harness::onTrace(const RTTraceEvent& event)
{
    TraceEntry entry {event.actor.getName(), event.actor.getClassName(), event.port, event.index,
        event.signal, event.data, event.actor.context() ? event.actor.context()->getName() : "",
        event.invoked, event.priority};
    // Entries without a port supply the name-to-actor list that find() searches. The cast is
    // needed because the event gives a const actor while find() hands out a mutable one.
    if (entry.port.empty()) {
        std::lock_guard lock(_actorsMutex);
        _actors.emplace_back(entry.actor, const_cast<RTActor*>(&event.actor));
    }
    // Added before the wake-up below, so a condition that looks at the trace already sees this
    // entry when it is tested again.
    _trace.add(std::move(entry));
    // Wakes a waitFor() on the test's thread for what other controllers receive.
    if (_waiting && RTController::current() != &_rt->mainController())
        _rt->post(_rt->mainController(), [] {});
}

RTActor* Harness::start(const RTActorClass& top)
{
    RTActor* actor = _rt->start(top).actor();
    _rt->runUntilIdle();
    return actor;
}

RTActor* Harness::find(std::string_view suffix) const
{
    std::lock_guard lock(_actorsMutex);
    // The first actor recorded wins when several names share the suffix, so give enough of the
    // name to be unique.
    for (const auto& [name, actor] : _actors)
        if (name.ends_with(suffix))
            return actor;
    return nullptr;
}

bool Harness::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Work already queued is run first; if that satisfies the condition, no watchdog thread is
    // started.
    _rt->runUntilIdle();
    if (done())
        return true;
    // A watchdog wakes the main controller at the deadline.
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // False only when the deadline passes with `finished` still unset. The empty call posted
        // then does nothing itself; it gives runMainUntil a reason to test its condition again.
        if (!cv.wait_until(lock, deadline, [&] { return finished; }))
            _rt->post(_rt->mainController(), [] {});
    });
    _waiting = true;
    // The deadline is part of the condition because the watchdog's wake-up alone does not end the
    // loop.
    _rt->runMainUntil([&] { return done() || std::chrono::steady_clock::now() >= deadline; });
    _waiting = false;
    {
        // Set under the mutex, so the watchdog cannot miss it between testing the flag and going
        // to sleep. The join must come before the return, since the thread uses this function's
        // locals by reference.
        std::lock_guard lock(mutex);
        finished = true;
    }
    cv.notify_all();
    watchdog.join();
    _rt->runUntilIdle();
    // Tested afresh after the queue is drained, so a condition met right at the deadline still
    // counts as success.
    return done();
}

void Harness::onMain(std::function<void()> call)
{
    // The call is queued on the main controller, then the queue is run, so its effects there are
    // complete when onMain returns.
    _rt->post(_rt->mainController(), std::move(call));
    _rt->runUntilIdle();
}

} // namespace panelharness
