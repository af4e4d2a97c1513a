// Internal state of capsules, ports and roles, and the access the runtime's parts have to it.
#pragma once

#include "capsule/rtactor.h"
#include "capsule/rtactorid.h"
#include "capsule/rtprotocol.h"
#include "capsule/rtrole.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class RTActorClass;
class RTController;
class RTRuntime;
class RTTiming;

namespace rtdetail {

struct CompiledClass;
struct LinkedClass;

// Shared between a capsule and its ids: null once the capsule is destroyed.
struct ActorHandle
{
    std::atomic<RTActor*> actor {nullptr};
    static std::shared_ptr<ActorHandle>& of(RTActorId& id) { return id._handle; }
    static const std::shared_ptr<ActorHandle>& of(const RTActorId& id) { return id._handle; }
};

struct ActorCore
{
    RTActor* self = nullptr;
    const RTActorClass* cls = nullptr;
    const CompiledClass* compiled = nullptr;
    const LinkedClass* linked = nullptr;
    RTRuntime* runtime = nullptr;
    RTController* controller = nullptr;
    std::shared_ptr<ActorHandle> handle;
    std::string name;
    // Where it lives: the role and instance it was created in. Imports into plug-in roles are extra.
    RTActor* container = nullptr;
    RTRole* role = nullptr;
    int roleIndex = 0;
    std::vector<std::pair<RTRole*, int>> imports;

    std::vector<RTProtocol*> ports; // every port with an id, relays included, in declaration order
    std::vector<RTRole*> roles;

    // State machine, touched only on the capsule's controller.
    std::vector<int> active; // TOP first, innermost last
    std::vector<int> lastChild; // per state: the child entered last (deep history), -1 none
    int report = 0; // state reported as current
    const RTMessage* message = nullptr;
    int depth = 0; // transitions of this capsule on the call stack (invoke, same-controller incarnation)
    bool started = false;
    bool deletePending = false; // destroyed while one of its transitions ran: deleted when it returns

    std::atomic<bool> alive {true};
};

struct ActorAccess
{
    static ActorCore& core(RTActor& a) { return *a._core; }
    static const ActorCore& core(const RTActor& a) { return *a._core; }
    static void unexpected(RTActor& a) { a.unexpectedMessage(); }
};

struct RoleAccess
{
    static RTActor*& occupant(RTRole& r, int index) { return r._occupants[std::size_t(index)]; }
    static RTActor* occupant(const RTRole& r, int index) { return r._occupants[std::size_t(index)]; }
};

// Which way a link leaves a port instance: out of the capsule's border, or into it.
enum Side : uint8_t {
    Outer = 0,
    Inner = 1,
};

struct Endpoint
{
    RTProtocol* port = nullptr;
    int index = 0;
    Side side = Outer;
    explicit operator bool() const { return port != nullptr; }
    bool operator==(const Endpoint&) const = default;
};

struct PortInstance
{
    Endpoint link[2]; // wires of connectors, by side
    Endpoint peer; // the end port at the other end of the complete path (side unused)
    bool serviceBound = false; // the peer is reached through a registered service, not wires
};

// Reports a port makes once: faults of sends and invokes use positive keys below this one (rtprotocol.cpp),
// structural ones negative keys (structure.cpp).
constexpr int kDeferFaultKey = 900000;

struct PortAccess
{
    static PortInstance& at(RTProtocol& p, int index) { return p._instances[std::size_t(index)]; }
    static const PortInstance& at(const RTProtocol& p, int index) { return p._instances[std::size_t(index)]; }
    static int id(const RTProtocol& p) { return p._id; }
    static RTMessage*& deferredHead(RTProtocol& p) { return p._deferredHead; }
    static RTMessage*& deferredTail(RTProtocol& p) { return p._deferredTail; }
    static void reportOnce(RTProtocol& p, int key, const std::string& text) { p.reportOnce(key, text); }
};

// The state machine (rtactor_statemachine.cpp). Both run on the capsule's controller; the message stays the
// caller's.
void deliver(RTActor& actor, RTMessage& message);
void runInitialTransition(RTActor& actor, RTMessage& initial);

} // namespace rtdetail
