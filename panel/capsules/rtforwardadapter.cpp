// The signal forwarding adapter.
#include "rtforwardadapter.h"

#include <algorithm>

namespace {

// The target signal takes the source signal's payload.
bool accepts(const RTSignalDescriptor& source, const RTSignalDescriptor& target)
{
    // A target without a data class takes whatever arrives, including a signal that has no
    // payload.
    if (!target.type)
        return true;
    // A source without a class cannot feed a typed target, and a base class does not pass for a
    // derived one.
    return source.type && source.type->isKindOf(*target.type);
}

bool encodeIds(const RTTypeDescriptor&, const void* object, std::string& out)
{
    const auto& ids = *static_cast<const std::vector<int>*>(object);
    out += '{';
    // The position is the source id, so {0, 1, 2, 5} means that id 3 is sent as 5; position 0
    // always holds 0.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i)
            out += ", ";
        out += std::to_string(ids[i]);
    }
    out += '}';
    return true;
}

const RTTypeDescriptor RTType_signalTable
    = RTTypeDescriptor::value<std::vector<int>>("RTProtocolMap_signals", &encodeIds);

} // namespace

void RTForwardAdapter::init(const RTProtocol& first, const RTProtocol& second)
{
    init(&first.getProtocolDescriptor(), &second.getProtocolDescriptor());
}

void RTForwardAdapter::init(const RTProtocolDescriptor* first, const RTProtocolDescriptor* second)
{
    initMap(_map1, second, first);
    initMap(_map2, first, second);
}

void RTForwardAdapter::initMap(
    RTProtocolMap& map, const RTProtocolDescriptor* source, const RTProtocolDescriptor* target)
{
    // Set even when null. The old table then stays, but getSignal never reaches it, because it
    // compares with addresses of references.
    map.source = source;
    if (!source)
        return;
    // The table never shrinks when init is repeated: going from 10 ids to 6 leaves 10 entries. The
    // assign below zeroes them all, so no earlier mapping survives.
    map.numSignals = std::max(map.numSignals, source->inSignalLimit());
    map.signals.assign(std::size_t(map.numSignals), 0);
    if (!target)
        return;
    // Starts at 1 because 0 marks a missing mapping; ids 1 and 2, the binding notices, are looked
    // up like the rest.
    for (int id = 1; id < source->inSignalLimit(); ++id) {
        const RTSignalDescriptor* from = source->inSignal(id);
        const RTSignalDescriptor* to = from ? target->outSignal(from->name) : nullptr;
        if (to && accepts(*from, *to))
            map.signals[std::size_t(id)] = to->id;
    }
}

int RTForwardAdapter::getSignal(const RTMessage* message, RTProtocol& destination) const
{
    if (!message || !message->getPort())
        return 0;
    const RTProtocolDescriptor* from = &message->getPort()->getProtocolDescriptor();
    const RTProtocolDescriptor* to = &destination.getProtocolDescriptor();
    // Both ends must match, so a message from a known port towards a third port gives 0.
    if (from == _map1.source && to == _map2.source)
        return _map1.at(message->getSignal());
    if (from == _map2.source && to == _map1.source)
        return _map2.at(message->getSignal());
    return 0;
}

int RTForwardAdapter::forward(const RTMessage* message, RTProtocol& destination) const
{
    return forwardAt(message, destination, -1);
}

int RTForwardAdapter::forwardAt(const RTMessage* message, RTProtocol& destination, int index) const
{
    const int id = getSignal(message, destination);
    // One test stops both the missing mapping, 0, and the binding notices, 1 and 2.
    if (id < RTProtocolDescriptor::firstSignal)
        return 0;
    const RTTypedValue data(message->getData(), message->getType());
    // Any negative index means every instance, which is how forward uses this method.
    if (index < 0)
        return destination.send(RTSignal {id}, data, RTPriority::General);
    return destination.sendAt(index, RTSignal {id}, data, RTPriority::General);
}

const RTTypeDescriptor RTType_RTProtocolMap = RTTypeDescriptor::of<RTProtocolMap>("RTProtocolMap",
    {rtField<&RTProtocolMap::numSignals>("numSignals", RTType_int32_t),
        rtField<&RTProtocolMap::signals>("signals", RTType_signalTable)});

const RTTypeDescriptor RTType_RTForwardAdapter = RTTypeDescriptor::of<RTForwardAdapter>("RTForwardAdapter",
    {rtField<&RTForwardAdapter::_map1>("_map1", RTType_RTProtocolMap),
        rtField<&RTForwardAdapter::_map2>("_map2", RTType_RTProtocolMap)});
