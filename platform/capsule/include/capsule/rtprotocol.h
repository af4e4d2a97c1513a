// RTProtocol: a port of a capsule, declared as a member with the side of a protocol it holds.
//
//     RTProtocol portDisplayUpdate{this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate(), {.notify =
//     true}}; RTProtocol portConfigServer{this, "portConfigServer", ProtocolConfigMessages.conjugate(),
//                                 {.replication = 2, .relay = true}};
//     RTProtocol portConfigPointer{this, "portConfigPointer", ProtocolConfigPointer.conjugate(),
//                                  {.isPublic = false, .registration = RTRegistration::AutoSAP}};
//
// An end port sends and receives; a relay port passes a container's border through to a part's port
// (instance i outside to instance i inside). Connectors are declared in the container's class (see
// RTActorClass); the runtime binds them whenever both ends exist, through any chain of relays, and queues
// `rtBound` to a port that asked for notices (notify) when its path becomes complete and `rtUnbound` when it
// breaks. Unwired ports meet by registered service name: a provision point (SPP) takes as many access points
// (SAPs) as its replication.
//
// send() reaches every bound instance and sendAt() one; both return the number of receivers. A send on an
// unbound port reaches nobody and returns 0 silently. A signal the port's side does not send, or data its
// type does not accept (neither the signal's class nor a subclass; a typed signal sent without data), is
// not sent: 0, reported once per port and signal.
#pragma once

#include "capsule/rtmessage.h"
#include "capsule/rtprotocoldescriptor.h"

#include <memory>

class RTActor;

enum class RTRegistration : uint8_t {
    None,
    AutoSAP, // registered as an access point when the capsule starts
    AutoSPP, // registered as a provision point when the capsule starts
};

// Designated initializers follow this order: {.replication, .relay, .isPublic, .notify, .registration,
// .serviceName}.
struct RTPortOptions
{
    int replication = 1;
    bool relay = false;
    bool isPublic = true; // on the capsule's border (false: a protected end port wired inside)
    bool notify = false; // receives rtBound and rtUnbound
    RTRegistration registration = RTRegistration::None;
    const char* serviceName = nullptr; // for automatic registration; null: the port's own name
};

// A signal by id, for code that maps signals itself (a forwarding adapter).
struct RTSignal
{
    int id;
};

namespace rtdetail {
struct PortInstance;
struct PortAccess;
class ReportOnce;
} // namespace rtdetail

class RTProtocol
{
public:
    RTProtocol(
        RTActor* owner, const char* name, const RTProtocolDescriptor& side, RTPortOptions options = {});
    virtual ~RTProtocol();
    RTProtocol(const RTProtocol&) = delete;
    RTProtocol& operator=(const RTProtocol&) = delete;

    const char* getName() const { return _name; }
    RTActor* getOwner() const { return _owner; }
    const RTProtocolDescriptor& getProtocolDescriptor() const { return *_side; }
    const RTPortOptions& options() const { return _options; }
    bool isRelay() const { return _options.relay; }

    // The replication: how many instances the port has.
    int size() const { return _options.replication; }
    bool isBoundAt(int index) const;
    int boundCount() const;

    int send(const char* signal, RTPriority priority = RTPriority::General);
    int send(const char* signal, RTTypedValue data, RTPriority priority = RTPriority::General);
    int send(RTSignal signal, RTTypedValue data, RTPriority priority = RTPriority::General);
    int sendAt(int index, const char* signal, RTPriority priority = RTPriority::General);
    int sendAt(int index, const char* signal, RTTypedValue data, RTPriority priority = RTPriority::General);
    int sendAt(int index, RTSignal signal, RTTypedValue data, RTPriority priority = RTPriority::General);

    // Synchronous: the receiver's transition runs before invoke returns. Only between capsules on the same
    // controller, and not into a capsule whose own transition is under way (one that incarnated or invoked
    // the caller): otherwise (reported once per port and signal), or when no receiver replies, the result
    // is not valid. On a replicated port every bound instance is invoked and the first reply is returned.
    RTMessage invoke(const char* signal, RTTypedValue data = {});
    RTMessage invoke(RTSignal signal, RTTypedValue data = {});
    RTMessage invokeAt(int index, const char* signal, RTTypedValue data = {});
    // Answers the invoked message being handled on this port; goes to the invoker only. The first reply
    // counts; returns false when the current message was not invoked on this port.
    bool reply(const char* signal, RTTypedValue data = {});
    bool reply(RTSignal signal, RTTypedValue data = {});

    // Deferred messages of this port: back to the front of the queue (in the order they were deferred),
    // to the back, or discarded. Each returns the number of messages. Several recalls to the front in one
    // transition keep the order in which they are made: "recall A, then B" serves A's messages, then B's,
    // then what was queued before the transition. A recall in a later transition goes to the very front.
    int recall() { return recallFront(); }
    int recallFront();
    int recallBack();
    int purge();
    int deferredCount() const;

    // Registered services: an unwired port meets others by name. Registering a SAP binds it to a free slot
    // of the SPP of that name, now or when one is provided or freed; a name nobody provides leaves it
    // unbound.
    bool registerSAP(const char* service);
    bool registerSPP(const char* service);
    void deregister();

protected:
    int port() const { return _id; }

private:
    friend struct rtdetail::PortAccess;
    int sendTo(int index, int signal, RTTypedValue data, RTPriority priority);
    RTMessage invokeTo(int index, int signal, RTTypedValue data);
    int signalOut(const char* name);
    bool registerService(const char* service, bool provider);
    void reportOnce(int key, const std::string& text);

    RTActor* _owner;
    const char* _name;
    const RTProtocolDescriptor* _side;
    RTPortOptions _options;
    int _id = -1; // index among the owner's ports
    std::unique_ptr<rtdetail::PortInstance[]> _instances;
    RTMessage* _deferredHead = nullptr;
    RTMessage* _deferredTail = nullptr;
    std::unique_ptr<rtdetail::ReportOnce> _reported;
};
