// The front-panel test harness: capsule trees of panelapp on the runtime's virtual clock, with the message
// trace and the scripted parts that the panel's tests put in place of the real ones.
//
// What is here (all in namespace panelharness, library panel_frame_harness):
//
// - Harness: an RTRuntime on an RTVirtualClock with panelapp's five logical threads, every message any
//   capsule receives recorded in a MessageTrace (initial transitions as "initialize"). start() runs the
//   start-up of a top class; runUntilIdle() and advance() drive the virtual clock; waitFor() waits, with a
//   real-time limit, for what comes from outside the runtime (a live configuration service); onMain() runs a
//   piece of test code on the main controller, as a capsule's transition would, and then runs until idle;
//   find<T>("capTransportControl") gives a capsule by the end of its instance name. The destructor ends the
//   asynchronous handler's event loop and shuts the runtime down.
// - MessageTrace: "Top/capUIControl/capTransportControl.portTransportServer[0] sigTransportModeChange(2)"
//   lines, thread-safe; at(suffix) gives "port[index] signal(data)" of one capsule, count() and indexOf()
//   find lines by part, take() empties it.
// - TableConfig (tableconfig.h): a configuration client without a service: reads answer from a table
//   (descriptor defaults until set), writes land in the table and are recorded. Usable wherever a Config* is;
//   remap() moves an id to another parameter's descriptor, as a mapping configuration does.
// - FakeConfigProxy (fakeconfigproxy.h): a capsule with the configuration proxy's border that serves at once:
//   requests answered from a TableConfig of its own or from the client given with FakeConfigProxy::useConfig
//   (a live one), writes recorded, the "ConfigDataRead" and "portConfigPointer" services provided, and the
//   notices the real proxy relays sent on request (paramChanged, transportModeChange, alarm).
// - Scripted parts (scriptedparts.h): RecordingHardwareInterface (the hardware container's border: the five
//   display instances recorded, menu and transport keys sent with pressMenuKey / pressTransportKey),
//   ScriptedMenu, ScriptedTransport and ScriptedGraticule (the borders of the three controls). They consume
//   what reaches them; tests send on their ports from onMain().
// - Trees: put any mix of real and scripted parts into the program's own containers, which are templates
//   over their parts' classes and keep the program's wiring:
//       using Tree = CapTavinUIContainerOf<CapUIControlOf<CapConfigControlV3, CapTransportControl,
//           ScriptedGraticule>, FakeConfigProxy, RecordingHardwareInterface>;
//       panelharness::Harness h;
//       h.start<Tree>();
//   The program's tree itself is CapTavinUIContainer; it needs a configuration service (ParamStoreProcess).
// - LiveService (liveservice.h): a paramstored of the test's own, a temporary appliance root in ZEL_SYSROOT
//   (touch() makes marker files such as "/usr/local/bin/safeboot"), a ScratchScope and a client.
// - ScratchScope (scratchscope.h): TMPDIR and MOX_SHM_PREFIX of the test's own, removed with what they hold;
//   a death test makes one before EXPECT_EXIT, since its child ends without unwinding. Declare it before the
//   Harness, so that the tree is shut down first. A live tree handles change events only once its
//   asynchronous handler has taken the proxy's sigConfigPointer (wait for that line in the trace).
// - MediaAgent (mediaagent.h): the unit's media daemon (mediad) against a live service, an empty medium in
//   each slot: a slot change, a clip deletion or a format request is answered by setting MediaDirectory,
//   SelectedSlot and MediaLoading, ClipToDelete, or ProgressBar and StorageInUse.
//
// Tests that use it: tests/frame_service_test.cpp (the program's tree), tests/frame_proxy_test.cpp (a tree of
// its own around the real proxy), tests/frame_harness_test.cpp (scripted trees, the media agent).
#pragma once

#include "capsule/capsule.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace panelharness {

// One message a capsule received.
struct TraceEntry
{
    std::string actor; // the instance name, "Top/capUIControl/capTransportControl"
    std::string cls; // the capsule's class name
    std::string port; // "" for the initial message
    int index = 0;
    std::string signal;
    std::string data; // as the payload's descriptor encodes it
    std::string controller; // "main" or the logical thread
    bool invoked = false;
    RTPriority priority = RTPriority::General;

    // "actor.port[index] signal(data)"
    std::string str() const;
    // "port[index] signal(data)"
    std::string local() const;
};

class MessageTrace
{
public:
    void add(TraceEntry entry);
    std::vector<TraceEntry> entries() const;
    // Every line, in the order the messages were received.
    std::vector<std::string> lines() const;
    // The local lines of the capsules whose instance name ends with `actorSuffix` (their initial message
    // left out).
    std::vector<std::string> at(std::string_view actorSuffix) const;
    // Lines that contain every one of the parts.
    int count(std::initializer_list<std::string_view> parts) const;
    // Position of the first line containing every part, -1 when none.
    int indexOf(std::initializer_list<std::string_view> parts) const;
    std::vector<TraceEntry> take();
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex _mutex;
    std::vector<TraceEntry> _entries;
};

class Harness
{
public:
    Harness();
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    RTActor* start(const RTActorClass& top);
    template <class T> T* start() { return dynamic_cast<T*>(start(T::rtClass())); }

    void runUntilIdle() { _rt->runUntilIdle(); }
    // Runs until idle within `budget` messages of the main controller; false when a message loop kept it
    // busy past them.
    bool runUntilIdle(std::size_t budget) { return _rt->runUntilIdle(budget); }
    void advance(const RTTimespec& by) { _rt->advance(by); }
    // Serves the runtime until done() holds or `limit` of real time has passed; false on time-out. Give a
    // condition on the trace (or on main-controller capsules): it is checked on the test's thread.
    bool waitFor(
        const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Runs `call` on the main controller as its next message, then runs until idle.
    void onMain(std::function<void()> call);

    // The capsule whose instance name ends with `suffix` (the first started), or null. Valid while it lives.
    RTActor* find(std::string_view suffix) const;
    template <class T> T* find(std::string_view suffix) const { return dynamic_cast<T*>(find(suffix)); }

    MessageTrace& trace() { return _trace; }
    RTRuntime& runtime() { return *_rt; }
    RTVirtualClock& clock() { return _clock; }

    // Ends the asynchronous handlers' event loops and shuts the runtime down; the destructor does it too.
    void shutdown();

private:
    void onTrace(const RTTraceEvent& event);

    RTVirtualClock _clock;
    std::unique_ptr<RTRuntime> _rt;
    MessageTrace _trace;
    mutable std::mutex _actorsMutex;
    std::vector<std::pair<std::string, RTActor*>> _actors;
    std::atomic<bool> _waiting {false};
    bool _shutDown = false;
};

} // namespace panelharness
