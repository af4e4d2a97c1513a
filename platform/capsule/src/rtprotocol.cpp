// Ports: sends with their type checks, synchronous invoke and reply, deferred queues and service
// registration.
#include "capsule/rtprotocol.h"

#include "actorcore.h"
#include "capsule/rtcontroller.h"
#include "capsule/rtdiagnostics.h"
#include "controller_p.h"
#include "diagnostics_p.h"
#include "message_p.h"
#include "runtime_p.h"
#include "structure.h"

#include <functional>
#include <mutex>
#include <shared_mutex>

using rtdetail::ActorAccess;
using rtdetail::ActorCore;
using rtdetail::MessageAccess;
using rtdetail::PortAccess;

namespace {

// Each fault is reported once per port and signal: keys by fault and signal id.
enum class Fault {
    // Fault numbers start at 1, so for signal ids from 0 up the keys made by faultKey begin at
    // 100000, while nameKey stays at -10000 and below. The two kinds of key share one record per
    // port and must not meet.
    UnknownSignal = 1,
    Refused, // data or a missing reply the signal does not accept
    Relay, // a send on a relay port
    PeerLacks, // the receiving side does not have the signal
    OtherController, // an invoke across controllers
    Busy, // an invoke into a capsule whose transition is under way
};

// Relay (3) on signal 7 gives 300007. Two pairs stay apart as long as signal ids are below 100000.
int faultKey(Fault fault, int signal)
{
    return int(fault) * 100000 + signal;
}

// Keys of reports about a signal name the port does not know.
int nameKey(const char* name)
{
    // The remainder lies in 0 to 999999, so the key lies between -10000 and -1009999. A null name
    // counts as the empty name.
    return -int(std::hash<std::string_view> {}(name ? name : "") % 1000000) - 10000;
}

// Takes the deferred messages off the port, in the order they were deferred, and hands each to f.
template <class F> int drain(RTMessage*& head, RTMessage*& tail, F f)
{
    // head is a reference to the port's own field, so the port's queue shrinks as the loop runs.
    // The link is read and cleared before f gets the message, because f may queue it elsewhere or
    // free it.
    int n = 0;
    while (RTMessage* m = head) {
        head = MessageAccess::next(*m);
        MessageAccess::next(*m) = nullptr;
        f(m);
        ++n;
    }
    // The last message has left, so tail must not go on pointing to it. The caller gets the number
    // of messages handed to f.
    tail = nullptr;
    return n;
}

// Decides for sends, invokes and replies alike whether the data fits the signal.
bool accepts(const RTSignalDescriptor& s, const RTTypedValue& data)
{
    if (!s.type)
        return true; // no data class: no data when sent, anything when forwarded
    // A signal with a data class needs both the pointer and the type, and the type must be the
    // declared one or a kind of it. A type without data is refused.
    return data.data && data.type && data.type->isKindOf(*s.type);
}

} // namespace

// Enters the port in its owner's list, so the owner's core must exist before its ports are built.
// The descriptor is kept by address and has to outlive the port.
RTProtocol::RTProtocol(
    RTActor* owner, const char* name, const RTProtocolDescriptor& side, RTPortOptions options)
    : _owner(owner)
    , _name(name)
    , _side(&side)
    , _options(options)
{
    // Zero or a negative replication becomes 1, so there is at least one instance and the array
    // size cannot go negative.
    if (_options.replication < 1)
        _options.replication = 1;
    _instances = std::make_unique<rtdetail::PortInstance[]>(std::size_t(_options.replication));
    ActorCore& core = ActorAccess::core(*owner);
    // The id is the position in the owner's list, taken before the push: the first port gets 0,
    // the second 1.
    _id = int(core.ports.size());
    core.ports.push_back(this);
}

RTProtocol::~RTProtocol()
{
    // Messages still deferred are held by this port alone, so they are dropped with it.
    purge();
}

void RTProtocol::reportOnce(int key, const std::string& text)
{
    // The record of keys is made at the first report, so a port without faults carries just an
    // empty pointer.
    if (!_reported)
        _reported = std::make_unique<rtdetail::ReportOnce>();
    if (_reported->first(key))
        RTDiagnostics::write(text);
}

// An index out of range and a capsule without a runtime both count as unbound.
bool RTProtocol::isBoundAt(int index) const
{
    if (index < 0 || index >= size())
        return false;
    RTRuntime* rt = ActorAccess::core(*_owner).runtime;
    // The runtime is entered in the core after the capsule's constructor has returned, so a port
    // asked from that constructor has none yet.
    if (!rt)
        return false;
    // Bindings change under the exclusive lock, so a shared one is enough to read the peer.
    std::shared_lock lock(rtdetail::RuntimeAccess::structure(*rt).mutex());
    return bool(_instances[std::size_t(index)].peer);
}

// The lock is taken anew for each instance, so the sum is not one snapshot if another thread binds
// or unbinds meanwhile.
int RTProtocol::boundCount() const
{
    int n = 0;
    for (int i = 0; i < size(); ++i)
        n += isBoundAt(i) ? 1 : 0;
    return n;
}

// Turns a signal name into its id for the by-name calls. An unknown name is reported here and
// gives 0, which sendTo and invokeTo take as already reported.
int RTProtocol::signalOut(const char* name)
{
    const RTSignalDescriptor* s = _side->outSignal(name ? name : "");
    if (s)
        return s->id;
    reportOnce(nameKey(name),
        ActorAccess::core(*_owner).name + "." + _name + ": " + _side->getName() + " does not send "
            + (name ? name : "") + "\n");
    return 0;
}

// Index -1 asks sendTo for all instances of the port. The result is the number of receivers the
// signal was posted to.
int RTProtocol::send(const char* signal, RTPriority priority)
{
    return sendTo(-1, signalOut(signal), {}, priority);
}

int RTProtocol::send(const char* signal, RTTypedValue data, RTPriority priority)
{
    return sendTo(-1, signalOut(signal), data, priority);
}

int RTProtocol::send(RTSignal signal, RTTypedValue data, RTPriority priority)
{
    return sendTo(-1, signal.id, data, priority);
}

// A negative index is stopped here, since sendTo would read it as a send to all instances. The
// name is then not looked up either.
int RTProtocol::sendAt(int index, const char* signal, RTPriority priority)
{
    return index < 0 ? 0 : sendTo(index, signalOut(signal), {}, priority);
}

int RTProtocol::sendAt(int index, const char* signal, RTTypedValue data, RTPriority priority)
{
    return index < 0 ? 0 : sendTo(index, signalOut(signal), data, priority);
}

int RTProtocol::sendAt(int index, RTSignal signal, RTTypedValue data, RTPriority priority)
{
    return index < 0 ? 0 : sendTo(index, signal.id, data, priority);
}

// All sends end here. The checks run in the order signal, data, relay, index, runtime, and the
// first that fails gives 0. After that one message is posted per bound, living receiver that knows
// the signal. With three instances of which 0 and 2 are bound to such receivers, index -1 returns
// 2, index 2 returns 1 and index 1 returns 0.
int RTProtocol::sendTo(int index, int signal, RTTypedValue data, RTPriority priority)
{
    const RTSignalDescriptor* s = _side->outSignal(signal);
    // The tables also hold rtBound and rtUnbound, so finding a descriptor is not enough: ids below
    // firstSignal are not for callers to send.
    if (!s || signal < RTProtocolDescriptor::firstSignal) {
        // Zero is what signalOut returns after reporting an unknown name, so a second report is
        // held back.
        if (signal != 0)
            reportOnce(faultKey(Fault::UnknownSignal, signal),
                ActorAccess::core(*_owner).name + "." + _name + ": " + _side->getName()
                    + " does not send signal " + std::to_string(signal) + "\n");
        return 0;
    }
    if (!accepts(*s, data)) {
        // accepts refuses only when the signal has a data class, so s->type can be used in the
        // text without a test.
        reportOnce(faultKey(Fault::Refused, signal),
            ActorAccess::core(*_owner).name + "." + _name + ": " + s->name + " not sent: "
                + (data.type && data.data ? std::string("data of type ") + data.type->name()
                                          : std::string("no data"))
                + " where " + s->type->name() + " is expected\n");
        return 0;
    }
    if (_options.relay) {
        reportOnce(faultKey(Fault::Relay, signal),
            ActorAccess::core(*_owner).name + "." + _name + ": a relay port sends nothing\n");
        return 0;
    }
    if (index >= size())
        return 0;
    RTRuntime* rt = ActorAccess::core(*_owner).runtime;
    if (!rt)
        return 0;
    // With four instances, index -1 covers 0 to 3, while index 2 covers just 2.
    const int first = index < 0 ? 0 : index;
    const int last = index < 0 ? size() - 1 : index;
    int count = 0;
    // Held until the last message is posted. RuntimeAccess::destroy needs this lock exclusively to
    // mark a capsule dead and deletes it afterwards, so a receiver seen alive here still exists
    // when its message is posted.
    std::shared_lock lock(rtdetail::RuntimeAccess::structure(*rt).mutex());
    for (int i = first; i <= last; ++i) {
        const rtdetail::Endpoint peer = _instances[std::size_t(i)].peer;
        if (!peer)
            continue;
        // The peer may be a side with fewer signals. It is skipped, and the remaining instances
        // still get theirs.
        if (!peer.port->getProtocolDescriptor().inSignal(signal)) {
            reportOnce(faultKey(Fault::PeerLacks, signal),
                ActorAccess::core(*_owner).name + "." + _name + ": " + s->name + " not sent: "
                    + peer.port->getProtocolDescriptor().getName() + " does not receive it\n");
            continue;
        }
        ActorCore& receiver = ActorAccess::core(*peer.port->getOwner());
        if (!receiver.alive.load())
            continue;
        RTMessage* m
            = MessageAccess::make(MessageAccess::Kind::Signal, signal, priority, peer.port, peer.index);
        // A signal without a data class still carries data along when the caller passes a typed
        // value.
        if (s->type || data.type)
            MessageAccess::setData(*m, data.type, data.data);
        // m is not touched after this call, because the receiver's controller may run on another
        // thread.
        rtdetail::ControllerAccess::post(*receiver.controller, m);
        ++count;
    }
    return count;
}

// Runs the receivers' transitions before it returns and gives back the reply, or an empty message
// if none came.
RTMessage RTProtocol::invoke(const char* signal, RTTypedValue data)
{
    return invokeTo(-1, signalOut(signal), data);
}

RTMessage RTProtocol::invoke(RTSignal signal, RTTypedValue data)
{
    return invokeTo(-1, signal.id, data);
}

RTMessage RTProtocol::invokeAt(int index, const char* signal, RTTypedValue data)
{
    // A negative index gives an empty message instead of invoking all instances.
    return index < 0 ? RTMessage() : invokeTo(index, signalOut(signal), data);
}

// Delivers straight to the receivers on the caller's stack, past any queue. One context serves all
// targets, so the first reply of any receiver is kept: if of three receivers the second and third
// reply, the caller gets the second's reply and the third sees reply return false.
RTMessage RTProtocol::invokeTo(int index, int signal, RTTypedValue data)
{
    rtdetail::InvokeContext context;
    const RTSignalDescriptor* s = _side->outSignal(signal);
    if (!s || signal < RTProtocolDescriptor::firstSignal) {
        if (signal != 0)
            reportOnce(faultKey(Fault::UnknownSignal, signal),
                ActorAccess::core(*_owner).name + "." + _name + ": " + _side->getName()
                    + " does not send signal " + std::to_string(signal) + "\n");
        return {};
    }
    if (!accepts(*s, data)) {
        reportOnce(faultKey(Fault::Refused, signal),
            ActorAccess::core(*_owner).name + "." + _name + ": " + s->name
                + " not invoked: its data is not accepted\n");
        return {};
    }
    ActorCore& invoker = ActorAccess::core(*_owner);
    if (!invoker.runtime || index >= size())
        return {};
    RTRuntime& rt = *invoker.runtime;
    // Receivers are read under the lock; their transitions run without it (they may change the structure).
    struct Target
    {
        int index;
        rtdetail::Endpoint peer;
    };
    std::vector<Target> targets;
    {
        std::shared_lock lock(rtdetail::RuntimeAccess::structure(rt).mutex());
        const int first = index < 0 ? 0 : index;
        const int last = index < 0 ? size() - 1 : index;
        for (int i = first; i <= last; ++i)
            if (const rtdetail::Endpoint peer = _instances[std::size_t(i)].peer)
                targets.push_back({i, peer});
    }
    for (const Target& t : targets) {
        RTActor& receiverActor = *t.peer.port->getOwner();
        ActorCore& receiver = ActorAccess::core(receiverActor);
        if (!receiver.alive.load() || !t.peer.port->getProtocolDescriptor().inSignal(signal))
            continue;
        // The transition would run on this thread while the receiver's own controller could be
        // running it too, so such a receiver is skipped.
        if (receiver.controller != invoker.controller) {
            reportOnce(faultKey(Fault::OtherController, signal),
                invoker.name + "." + _name + ": " + s->name
                    + " not invoked: the receiver runs on another controller\n");
            continue;
        }
        // A transition must finish before the next one starts. This also catches a circle, such as
        // A invoking B whose transition invokes A again.
        if (receiver.depth > 0) {
            reportOnce(faultKey(Fault::Busy, signal),
                invoker.name + "." + _name + ": " + s->name
                    + " not invoked: the receiver is inside a transition\n");
            continue;
        }
        RTMessage* m = MessageAccess::make(
            MessageAccess::Kind::Signal, signal, RTPriority::General, t.peer.port, t.peer.index);
        if (s->type || data.type)
            MessageAccess::setData(*m, data.type, data.data);
        // reply addresses its answer with these two values. The index differs from target to
        // target, so they are set before each delivery.
        context.invoker = this;
        context.invokerIndex = t.index;
        MessageAccess::setInvoke(*m, &context);
        rtdetail::deliver(receiverActor, *m);
        // The context lives in this stack frame, so the message must not keep pointing to it.
        MessageAccess::setInvoke(*m, nullptr);
        MessageAccess::release(m);
        // If the receiver was destroyed during its own transition, it is deleted here. Neither it
        // nor its port may be used after this line.
        rtdetail::RuntimeAccess::afterTransition(rt, receiverActor);
    }
    // The reply is a member of a local object, which a plain return would copy, hence the explicit
    // move.
    return std::move(context.reply);
}

bool RTProtocol::reply(const char* signal, RTTypedValue data)
{
    const RTSignalDescriptor* s = _side->outSignal(signal ? signal : "");
    if (!s) {
        signalOut(signal); // reports the unknown name
        return false;
    }
    return reply(RTSignal {s->id}, data);
}

// Works only while the owner handles a message that came in through this port by an invoke. For a
// message that was merely sent there is no context and the result is false.
bool RTProtocol::reply(RTSignal signal, RTTypedValue data)
{
    const ActorCore& core = ActorAccess::core(*_owner);
    const RTMessage* current = core.message;
    if (!current || current->getPort() != this)
        return false;
    rtdetail::InvokeContext* context = MessageAccess::invoke(*current);
    const RTSignalDescriptor* s = _side->outSignal(signal.id);
    if (!context || !s || signal.id < RTProtocolDescriptor::firstSignal)
        return false;
    if (!accepts(*s, data)) {
        reportOnce(faultKey(Fault::Refused, signal.id),
            core.name + "." + _name + ": reply " + s->name + " not given: its data is not accepted\n");
        return false;
    }
    if (context->reply.isValid())
        return false; // the first reply counts
    MessageAccess::setSignal(context->reply, signal.id);
    // The answer carries the invoker's port and instance, so the invoker sees it as something
    // received on the port it invoked through.
    MessageAccess::setPort(context->reply, context->invoker, context->invokerIndex);
    MessageAccess::setData(context->reply, data.type, data.data);
    return true;
}

// Returns how many messages were moved. The port's queue is empty afterwards, so a second call
// gives 0.
int RTProtocol::recallFront()
{
    RTController& controller = *ActorAccess::core(*_owner).controller;
    return drain(_deferredHead, _deferredTail,
        [&](RTMessage* m) { rtdetail::ControllerAccess::postFront(controller, m); });
}

// Uses the same post as sendTo, so recalled messages queue like newly sent ones; those deferred as
// A, B are posted as A, B.
int RTProtocol::recallBack()
{
    RTController& controller = *ActorAccess::core(*_owner).controller;
    return drain(
        _deferredHead, _deferredTail, [&](RTMessage* m) { rtdetail::ControllerAccess::post(controller, m); });
}

int RTProtocol::purge()
{
    // Here the messages are given up instead of going back to a controller. The result is how many
    // there were.
    return drain(_deferredHead, _deferredTail, &MessageAccess::drop);
}

// Walks the links, so the cost grows with the number of deferred messages.
int RTProtocol::deferredCount() const
{
    int n = 0;
    for (RTMessage* m = _deferredHead; m; m = MessageAccess::next(*m))
        ++n;
    return n;
}

// Passes false for provider; registerSPP does the same with true.
bool RTProtocol::registerSAP(const char* service)
{
    return registerService(service, false);
}

bool RTProtocol::registerSPP(const char* service)
{
    return registerService(service, true);
}

// Fails without an error text when the service is null or the capsule has no runtime, as in its
// constructor. Other failures leave their text as the controller's last error.
bool RTProtocol::registerService(const char* service, bool provider)
{
    ActorCore& core = ActorAccess::core(*_owner);
    if (!core.runtime || !service)
        return false;
    std::vector<rtdetail::Notice> notices;
    std::string error;
    bool ok;
    {
        rtdetail::Structure& structure = rtdetail::RuntimeAccess::structure(*core.runtime);
        // Exclusive, because registration can change the peers that sendTo and isBoundAt read
        // under the shared lock.
        std::unique_lock lock(structure.mutex());
        ok = structure.registerService(*this, service, provider, notices, error);
        // Posted before the lock is released, so no send over a new binding can be posted ahead of
        // its notice.
        structure.post(notices);
    }
    if (!ok)
        core.controller->setLastError(error);
    return ok;
}

void RTProtocol::deregister()
{
    ActorCore& core = ActorAccess::core(*_owner);
    if (!core.runtime)
        return;
    std::vector<rtdetail::Notice> notices;
    rtdetail::Structure& structure = rtdetail::RuntimeAccess::structure(*core.runtime);
    std::unique_lock lock(structure.mutex());
    // As in registerService, the change and its notices are handled under one exclusive lock.
    structure.deregister(*this, notices);
    structure.post(notices);
}
