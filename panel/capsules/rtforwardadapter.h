// RTForwardAdapter: relays a message received on one port of a capsule to another port of the same
// capsule under the signal of the same name, so that a capsule between two protocols that share signal
// names needs no transition per signal.
//
//     _adapter.init(portKeyPressEvent, portKeyPressEventEdit); // once, in the initial transition
//     if (!_adapter.forward(getMsg(), portKeyPressEventEdit)) { log.show("Repeater: error forwarding signal -
//     ");
//                                                               log.log(getSignalName()); }
//
// Names match exactly, and a payload is taken when the target signal declares no data class or the
// source signal's class is the target's or derives from it. Protocol sides are compared by identity: a
// port pair other than the one given to init is never translated.
#pragma once

#include "capsule/capsule.h"

#include <vector>

// One direction of translation: for each signal id received on the source side, the id to send on the
// other port (0 for none).
class RTProtocolMap
{
public:
    RTProtocolMap() = default;
    RTProtocolMap(const RTProtocolMap&) = default;
    RTProtocolMap& operator=(const RTProtocolMap&) = default;
    virtual ~RTProtocolMap() = default;

    // The entry of a signal id, 0 for an id the table does not hold.
    int at(int id) const { return id > 0 && id < numSignals ? signals[std::size_t(id)] : 0; }

    const RTProtocolDescriptor* source = nullptr;
    int numSignals = 0;
    std::vector<int> signals; // numSignals entries
};

class RTForwardAdapter
{
public:
    RTForwardAdapter() = default;
    RTForwardAdapter(const RTForwardAdapter&) = default;
    RTForwardAdapter& operator=(const RTForwardAdapter&) = default;
    virtual ~RTForwardAdapter() = default;

    // The sides the two ports hold.
    void init(const RTProtocol& first, const RTProtocol& second);
    // _map1 translates what arrives on the second side into what the first sends; _map2 the reverse.
    void init(const RTProtocolDescriptor* first, const RTProtocolDescriptor* second);
    static void initMap(
        RTProtocolMap& map, const RTProtocolDescriptor* source, const RTProtocolDescriptor* target);

    // The id under which a message received on one of the two ports is sent on the other, 0 for none.
    int getSignal(const RTMessage* message, RTProtocol& destination) const;
    // Sends the message's data and type unchanged, at General priority, to every bound instance (or to one
    // instance); the number of receivers, 0 without sending when there is no mapping. rtBound and rtUnbound
    // map onto their namesakes but are never sent: the runtime delivers binding notices itself.
    int forward(const RTMessage* message, RTProtocol& destination) const;
    int forwardAt(const RTMessage* message, RTProtocol& destination, int index) const;

    RTProtocolMap _map1;
    RTProtocolMap _map2;
};

extern const RTTypeDescriptor RTType_RTProtocolMap;
extern const RTTypeDescriptor RTType_RTForwardAdapter;
RT_TYPE_OF(RTProtocolMap, RTType_RTProtocolMap)
RT_TYPE_OF(RTForwardAdapter, RTType_RTForwardAdapter)
