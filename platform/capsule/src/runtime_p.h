// Internal runtime operations used by controllers, ports, timers and the frame service.
#pragma once

#include "capsule/rtactorid.h"
#include "capsule/rtframe.h"
#include "capsule/rtruntime.h"

#include <string>

class RTActor;
class RTActorClass;
class RTController;
class RTRole;

namespace rtdetail {

class Structure;
class TimerService;

struct RuntimeAccess
{
    static Structure& structure(RTRuntime& rt) { return *rt._structure; }
    static TimerService& timers(RTRuntime& rt) { return *rt._timers; }

    // A controller's thread found its queue empty: a test driver waiting for idle looks again.
    static void controllerIdle(RTRuntime& rt, RTController& c);
    static void timerDelivered(RTRuntime& rt, uint64_t serial);
    static void trace(RTRuntime& rt, const RTActor& actor, const RTMessage& m);
    static bool tracing(RTRuntime& rt) { return rt._tracing.load(std::memory_order_relaxed); }

    // Capsule lifecycle (rtruntime_lifecycle.cpp).
    static RTActorId incarnate(
        RTActor& container, RTRole& role, const RTActorClass& cls, const RTIncarnation& how);
    static bool destroy(RTActor& caller, RTActorId& id);
    static bool importActor(RTActor& container, const RTActorId& id, RTRole& role, int index);
    static bool deport(RTActor& container, const RTActorId& id, RTRole& role);
    static RTActor* createTop(RTRuntime& rt, const RTActorClass& cls, RTTypedValue data);
    // The initial transitions of a capsule started on another controller, on that controller.
    static void startOnController(RTRuntime& rt, RTActor& actor, RTMessage& initial);
    // After a capsule's transition returned: a capsule destroyed meanwhile is deleted now.
    static void afterTransition(RTRuntime& rt, RTActor& actor);
    // Deletes every capsule (shutdown; no controller runs).
    static void deleteAll(RTRuntime& rt);
};

} // namespace rtdetail
