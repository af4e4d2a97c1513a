// RTRuntime: controllers, timer service, structure and services of one running capsule program.
//
// RTMain::entryPoint makes one for the program. Tests make their own, usually on a virtual clock:
//
//     RTVirtualClock clock;
//     RTRuntime rt({.threads = {{"KeyScanThread", 20000, 1}}, .clock = &clock});
//     RTActorId top = rt.start(CapTop::rtClass()); // start-up runs on this thread, the main controller's
//     rt.runUntilIdle();                           // every controller drained, timers due now fired
//     rt.advance(RTTimespec(180, 0));              // 180 s of timers, without sleeping
//     rt.shutdown();                               // or the destructor
//
// The thread that calls start() drives the main controller: runUntilIdle, advance, runMainUntil and runMain
// serve its messages on that thread; peer controllers run on their own threads.
#pragma once

#include "capsule/rtactorid.h"
#include "capsule/rtclock.h"
#include "capsule/rtmessage.h"
#include "capsule/rttimespec.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class RTActor;
class RTActorClass;
class RTController;
class RTPeerController;
class RTProtocol;
class RTThread;

namespace rtdetail {
class Structure;
class TimerService;
struct RuntimeAccess;
} // namespace rtdetail

// A logical thread: the name capsules are incarnated on, its stack and priority requests.
struct RTLogicalThread
{
    const char* name;
    std::size_t stackSize;
    int priority;
};

struct RTRuntimeOptions
{
    std::vector<RTLogicalThread> threads {}; // peer controllers, created in this order
    RTClock* clock = nullptr; // null: the monotonic clock
    std::size_t timerStack = 20000; // the timer service's thread (real clock only)
    int timerPriority = 2;
};

// What the trace hook sees of each message a capsule receives.
struct RTTraceEvent
{
    const RTActor& actor;
    const char* port;
    int index;
    const char* signal;
    const std::string& data; // encoded by the data's type descriptor, "" without data
    RTPriority priority;
    bool invoked;
};

class RTRuntime
{
public:
    explicit RTRuntime(RTRuntimeOptions options = {});
    ~RTRuntime();
    RTRuntime(const RTRuntime&) = delete;
    RTRuntime& operator=(const RTRuntime&) = delete;

    // The runtime running in this process, or null.
    static RTRuntime* current();

    RTClock& clock() const { return *_clock; }
    RTController& mainController() const { return *_main; }
    // "main" or a logical thread's controller; null for an unknown name.
    RTController* controller(std::string_view name) const;
    const RTThread* thread(std::string_view name) const;

    // Incarnates the top capsule on the main controller and runs the start-up on the calling thread:
    // fixed parts recursively, children's initial transitions first, each container's connectors and
    // registrations before its own initial transition. Peer controllers and the timer thread start first.
    RTActorId start(const RTActorClass& top, RTTypedValue data = {});

    // Test driving. Serves the main controller on the calling thread and waits for the peer controllers
    // until every queue is empty and every controller waits (or is in an RTBlockingScope); on a virtual
    // clock it also fires the timers due at the current time.
    void runUntilIdle();
    // The same, giving up once the main controller has served `budget` messages: false then. A test of a
    // message loop between capsules fails with it instead of running for ever.
    bool runUntilIdle(std::size_t budget);
    // Virtual clock: moves time on by `by`, stopping at each timer deadline on the way to let the
    // capsules react, then runs until idle.
    void advance(const RTTimespec& by);
    // Serves the main controller (waiting for its messages) until done() holds after one of them. It waits
    // for nothing else: use it for events that reach the main controller, runUntilIdle for the rest.
    void runMainUntil(const std::function<bool()>& done);
    // Runs call on a controller as its next message (on the calling thread's next serving for main).
    void post(RTController& controller, std::function<void()> call);
    // Called on the receiving controller for every message a capsule receives; set it before start.
    void setTraceHook(std::function<void(const RTTraceEvent&)> hook);

    // The program: serves the main controller until stop(); returns the status given to stop().
    int runMain();
    void stop(int status);
    // Test-only shutdown: stops the controllers and the timer service, joins their threads (a transition
    // blocked for ever must be ended first, by closing what it waits on), destroys every capsule (their
    // destructors run on the calling thread) and deletes threads and controllers in table order.
    void shutdown();

private:
    friend struct rtdetail::RuntimeAccess;
    RTRuntimeOptions _options;
    RTClock* _clock;
    std::unique_ptr<RTController> _main;
    struct Peer;
    std::vector<std::unique_ptr<Peer>> _peers;
    std::unique_ptr<rtdetail::Structure> _structure;
    std::unique_ptr<rtdetail::TimerService> _timers;
    RTActor* _top = nullptr;
    std::shared_ptr<const std::function<void(const RTTraceEvent&)>> _trace;
    std::atomic<bool> _tracing {false};
    std::atomic<int> _drivers {0};
    std::atomic<bool> _stopped {false};
    std::atomic<int> _status {0};
    bool _started = false;
    bool _shutDown = false;
};
