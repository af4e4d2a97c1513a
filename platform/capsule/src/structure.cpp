// Wires, relay chains, end-to-end bindings with their notices, and registered services.
#include "structure.h"

#include "actorclass_p.h"
#include "capsule/rtactorclass.h"
#include "capsule/rtdiagnostics.h"
#include "capsule/rtruntime.h"
#include "controller_p.h"
#include "diagnostics_p.h"
#include "message_p.h"

#include <algorithm>

namespace rtdetail {

namespace {

constexpr int kMaxHops = 64; // relay chains are a few ports long; a longer one is a wiring loop

PortInstance& inst(const Endpoint& e)
{
    return PortAccess::at(*e.port, e.index);
}

Side opposite(Side s)
{
    return s == Outer ? Inner : Outer;
}

RTProtocol* findPort(RTActor& a, const std::string& name)
{
    for (RTProtocol* p : ActorAccess::core(a).ports)
        if (name == p->getName())
            return p;
    return nullptr;
}

RTRole* findRole(RTActor& a, const std::string& name)
{
    for (RTRole* r : ActorAccess::core(a).roles)
        if (name == r->getName())
            return r;
    return nullptr;
}

std::string describe(const Endpoint& e)
{
    return ActorAccess::core(*e.port->getOwner()).name + "." + e.port->getName() + "["
        + std::to_string(e.index) + "]";
}

// Keys of the structural reports a port makes once.
constexpr int kReportConflict = -1000;
// The instance index is subtracted from these bases to form the key: instance 3 reports a conflict
// under -1003 and a protocol mismatch under -2003. The two ranges stay apart for indexes below
// 1000.
constexpr int kReportProtocol = -2000;

} // namespace

// Turns connector k into its two starting endpoints and the number of instances it spans. False
// means that a role instance it names is empty, which is a normal state; a and b are then not to
// be used. A name or index that does not fit the capsule classes is fatal.
bool Structure::connectorEnds(RTActor& container, std::size_t k, Endpoint& a, Endpoint& b, int& count)
{
    const ActorCore& core = ActorAccess::core(container);
    const CConnector& c = core.compiled->connectors[k];
    auto endOf = [&](const CConnectorEnd& e, Endpoint& out) {
        RTActor* owner = &container;
        // An end without a role is the container's own port, wired on its Inner side. An end that
        // names a role is a port of the occupant, wired on its Outer side.
        Side side = Inner;
        if (!e.role.empty()) {
            RTRole* role = findRole(container, e.role);
            if (!role)
                fatal("capsule class " + std::string(core.cls->name()) + ": a connector names no role "
                    + e.role);
            if (e.roleIndex >= role->cardinality())
                fatal("capsule class " + std::string(core.cls->name()) + ": a connector names instance "
                    + std::to_string(e.roleIndex) + " of role " + e.role);
            owner = RoleAccess::occupant(*role, e.roleIndex);
            if (!owner)
                return false; // bound when the role is filled
            side = Outer;
        }
        RTProtocol* port = findPort(*owner, e.port);
        if (!port)
            fatal("capsule class " + std::string(core.cls->name()) + ": a connector names port " + e.port
                + ", which " + ActorAccess::core(*owner).cls->name() + " does not have");
        // The sum is one past the last instance used: first 2 with count 3 needs a port of size 5
        // or more.
        if (e.first + c.count > port->size())
            fatal("capsule class " + std::string(core.cls->name())
                + ": a connector reaches past the instances of " + e.port);
        out = {port, e.first, side};
        return true;
    };
    count = c.count;
    return endOf(c.a, a) && endOf(c.b, b);
}

// Calls f(a, b) for each pair of port instances that the container's connectors join (only those that
// reach the given role instance, with a role) and whose ends both exist.
template <class F> void Structure::forEachWire(RTActor& container, const RTRole* role, int roleIndex, F f)
{
    const ActorCore& core = ActorAccess::core(container);
    for (std::size_t k = 0; k < core.compiled->connectors.size(); ++k) {
        const CConnector& c = core.compiled->connectors[k];
        // With a role, a connector passes if either end names that role instance, so filling or
        // emptying one instance touches only its own wires.
        if (role) {
            const bool touches = (c.a.role == role->getName() && c.a.roleIndex == roleIndex)
                || (c.b.role == role->getName() && c.b.roleIndex == roleIndex);
            if (!touches)
                continue;
        }
        Endpoint a, b;
        int count = 0;
        // A connector with an empty role at its other end is passed over here and gets its turn
        // when that role is filled.
        if (!connectorEnds(container, k, a, b, count))
            continue;
        // Instances are paired in step: starts 0 and 4 with count 2 give the wires 0-4 and 1-5.
        for (int i = 0; i < count; ++i)
            f(Endpoint {a.port, a.index + i, a.side}, Endpoint {b.port, b.index + i, b.side});
    }
}

void Structure::bindConnectors(
    RTActor& container, const RTRole* role, int roleIndex, std::vector<Notice>& notices)
{
    forEachWire(container, role, roleIndex, [&](const Endpoint& ea, const Endpoint& eb) {
        const Endpoint& la = inst(ea).link[ea.side];
        const Endpoint& lb = inst(eb).link[eb.side];
        // The wire is already in place, so binding the same connectors again changes nothing and
        // reports nothing.
        if (la == eb && lb == ea)
            return;
        // An instance has one link per side, and one bound through a service takes no wire. The
        // existing connection wins and the new wire is left out, reported once for that instance.
        if (la || lb || inst(ea).serviceBound || inst(eb).serviceBound) {
            PortAccess::reportOnce(*ea.port, kReportConflict - ea.index,
                "connector " + describe(ea) + " - " + describe(eb) + " not bound: an end is bound already\n");
            return;
        }
        link(ea, eb, notices);
    });
}

void Structure::unbindConnectors(
    RTActor& container, const RTRole* role, int roleIndex, std::vector<Notice>& notices)
{
    forEachWire(container, role, roleIndex, [&](const Endpoint& ea, const Endpoint& eb) {
        // Only a wire that really joins these two ends is removed. If the connector lost a
        // conflict in bindConnectors(), the link here belongs to another connector and must stay.
        if (inst(ea).link[ea.side] == eb)
            unlink(ea, notices);
    });
}

// Records the wire, then walks away from it at both ends to see whether it completes a path. With
// A - relay - B, wiring A to the relay binds nothing, as the far side of the relay is open; wiring
// the relay to B then finds A and B and binds them directly. Links join neighbours, while a peer
// joins the two end ports.
void Structure::link(Endpoint a, Endpoint b, std::vector<Notice>& notices)
{
    inst(a).link[a.side] = b;
    inst(b).link[b.side] = a;
    const Endpoint ea = resolve(a);
    const Endpoint eb = resolve(b);
    if (ea && eb)
        bind(ea, eb, false, notices);
}

void Structure::unlink(Endpoint a, std::vector<Notice>& notices)
{
    const Endpoint b = inst(a).link[a.side];
    if (!b)
        return;
    const Endpoint ea = resolve(a);
    const Endpoint eb = resolve(b);
    if (ea && eb) {
        const PortInstance& ia = inst(ea);
        // The two end ports of a path need not be bound to each other: bind() may have refused
        // them, or one may have had another peer. Only a binding made over this path is undone.
        if (!ia.serviceBound && ia.peer.port == eb.port && ia.peer.index == eb.index)
            unbind(ea, notices);
    }
    inst(a).link[a.side] = {};
    inst(b).link[b.side] = {};
}

// Follows the wires from a link end through relay ports to the end port of the path, or to nothing.
Endpoint Structure::resolve(Endpoint from) const
{
    Endpoint cur = from;
    for (int hop = 0; hop < kMaxHops; ++hop) {
        if (!cur.port->isRelay())
            return cur;
        // A wire that arrives on one side of a relay goes on from the other side of the same
        // instance. The endpoint stored in a link carries the side on which the wire reaches the
        // next port, which makes the next step work the same way.
        const Endpoint next = inst(cur).link[opposite(cur.side)];
        if (!next)
            return {};
        cur = next;
    }
    // Reached after kMaxHops relays without an end port; a wiring loop thus counts as an open path
    // instead of running forever.
    return {};
}

void Structure::bind(Endpoint a, Endpoint b, bool service, std::vector<Notice>& notices)
{
    PortInstance& ia = inst(a);
    PortInstance& ib = inst(b);
    const RTProtocolDescriptor& sa = a.port->getProtocolDescriptor();
    const RTProtocolDescriptor& sb = b.port->getProtocolDescriptor();
    // Opposite sides of one protocol, or of a protocol and one that extends it.
    if (!sb.extends(sa.conjugate()) && !sa.conjugate().extends(sb)) {
        PortAccess::reportOnce(*a.port, kReportProtocol - a.index,
            "ports " + describe(a) + " (" + sa.getName() + ") and " + describe(b) + " (" + sb.getName()
                + ") are not bound: their protocols do not match\n");
        return;
    }
    // An instance has at most one peer, and the earlier binding stays.
    if (ia.peer || ib.peer)
        return;
    ia.peer = {b.port, b.index, Outer};
    ib.peer = {a.port, a.index, Outer};
    // Both ends carry the flag, so unlink() leaves the binding alone and deregister() can
    // recognise it from the provider's or the client's side.
    ia.serviceBound = ib.serviceBound = service;
    // Notices are only collected here; post() sends them. A port that did not ask for them is
    // bound silently.
    if (a.port->options().notify)
        notices.push_back({a.port, a.index, RTProtocolDescriptor::rtBound});
    if (b.port->options().notify)
        notices.push_back({b.port, b.index, RTProtocolDescriptor::rtBound});
}

void Structure::unbind(Endpoint a, std::vector<Notice>& notices)
{
    PortInstance& ia = inst(a);
    // Taken by value, because ia.peer is cleared below while the other end is still needed. Either
    // end of a binding may be passed in.
    const Endpoint b = ia.peer;
    if (!b)
        return;
    PortInstance& ib = inst(b);
    ia.peer = {};
    ib.peer = {};
    ia.serviceBound = ib.serviceBound = false;
    if (a.port->options().notify)
        notices.push_back({a.port, a.index, RTProtocolDescriptor::rtUnbound});
    if (b.port->options().notify)
        notices.push_back({b.port, b.index, RTProtocolDescriptor::rtUnbound});
}

// Cuts the actor's ports out of the structure, so that no service entry, peer or link of another
// port still points at them. Both sides are checked, as a relay instance can be wired on each.
void Structure::detach(RTActor& actor, std::vector<Notice>& notices)
{
    for (RTProtocol* p : ActorAccess::core(actor).ports) {
        deregister(*p, notices);
        for (int i = 0; i < p->size(); ++i)
            for (Side side : {Outer, Inner})
                if (PortAccess::at(*p, i).link[side])
                    unlink({p, i, side}, notices);
    }
}

void Structure::registerAutomatic(RTActor& actor, std::vector<Notice>& notices)
{
    for (RTProtocol* p : ActorAccess::core(actor).ports) {
        const RTPortOptions& o = p->options();
        if (o.registration == RTRegistration::None)
            continue;
        std::string error;
        // The port's own name serves as the service name when the options give none.
        const std::string name = o.serviceName ? o.serviceName : p->getName();
        // A refused registration is written to the diagnostics and the remaining ports are still
        // tried. Any automatic mode other than AutoSPP registers the port as a client.
        if (!registerService(*p, name, o.registration == RTRegistration::AutoSPP, notices, error))
            RTDiagnostics::write(ActorAccess::core(actor).name + "." + p->getName() + ": " + error + "\n");
    }
}

bool Structure::registerService(RTProtocol& port, const std::string& name, bool provider,
    std::vector<Notice>& notices, std::string& error)
{
    if (port.isRelay()) {
        error = "a relay port cannot be registered";
        return false;
    }
    // A port has one entry in _registered, so an earlier registration is withdrawn before a new
    // one is made.
    deregister(port, notices);
    for (int i = 0; i < port.size(); ++i) {
        const PortInstance& pi = PortAccess::at(port, i);
        if (pi.link[Outer] || pi.link[Inner]) {
            error = "a wired port cannot be registered";
            return false;
        }
    }
    Service& s = _services[name];
    if (provider) {
        if (s.provider) {
            error = "service " + name + " is provided already";
            return false;
        }
        s.provider = &port;
    } else {
        // A client waits once for each instance: a port of size 3 takes three places in the queue
        // and can fill three provider slots.
        for (int i = 0; i < port.size(); ++i)
            s.waiting.push_back({&port, i, Outer});
    }
    _registered[&port] = {name, provider};
    // Serves both cases: a new provider takes clients that already wait, and a new client takes a
    // slot that is already free.
    fillSlots(s, notices);
    return true;
}

// Does nothing for a port that is not registered, so detach() and registerService() can call it
// without asking first.
void Structure::deregister(RTProtocol& port, std::vector<Notice>& notices)
{
    const auto it = _registered.find(&port);
    if (it == _registered.end())
        return;
    Service& s = _services[it->second.name];
    if (it->second.provider) {
        std::vector<Endpoint> clients;
        for (int j = 0; j < port.size(); ++j) {
            const PortInstance& pi = PortAccess::at(port, j);
            if (pi.serviceBound && pi.peer) {
                // The client must be noted before unbind(), which clears the peer it is read from.
                clients.push_back({pi.peer.port, pi.peer.index, Outer});
                unbind({&port, j, Outer}, notices);
            }
        }
        s.provider = nullptr;
        // Inserted as one block to keep slot order: with C1 and C2 in slots 0 and 1 and C3
        // waiting, the queue becomes C1, C2, C3.
        s.waiting.insert(s.waiting.begin(), clients.begin(), clients.end()); // first to get the next provider
    } else {
        // The port's places in the queue go first; otherwise fillSlots() below could bind a freed
        // slot to the very port that is leaving.
        std::erase_if(s.waiting, [&](const Endpoint& e) { return e.port == &port; });
        for (int i = 0; i < port.size(); ++i)
            if (PortAccess::at(port, i).serviceBound)
                unbind({&port, i, Outer}, notices);
        fillSlots(s, notices); // a freed slot goes to the next client that waits
    }
    _registered.erase(it);
}

// Gives free provider slots to clients in queue order. With slot 0 of 3 taken and three clients
// waiting, the first two get slots 1 and 2 and the third stays in the queue.
void Structure::fillSlots(Service& s, std::vector<Notice>& notices)
{
    if (!s.provider)
        return;
    for (int j = 0; j < s.provider->size() && !s.waiting.empty(); ++j) {
        if (PortAccess::at(*s.provider, j).peer)
            continue;
        const Endpoint client = s.waiting.front();
        s.waiting.pop_front();
        bind({s.provider, j, Outer}, client, true, notices);
    }
}

// Turns the collected notices into General priority signals on the queues of the owners'
// controllers.
void Structure::post(std::vector<Notice>& notices)
{
    for (const Notice& n : notices) {
        RTActor* owner = n.port->getOwner();
        ActorCore& core = ActorAccess::core(*owner);
        // An owner that is no longer alive, or has no controller yet, gets no notice.
        if (!core.alive.load() || !core.controller)
            continue;
        RTMessage* m = MessageAccess::make(
            MessageAccess::Kind::Signal, n.signal, RTPriority::General, n.port, n.index);
        ControllerAccess::post(*core.controller, m);
    }
    // Emptied so that a caller who uses the same vector again does not send these notices twice.
    notices.clear();
}

} // namespace rtdetail
