// libFuzzer target over the service's request handling: each input is a datagram, decoded as the
// service decodes it and, when it decodes, applied to a store as a get, set or list would be. A decoded
// packet must encode back to a packet that decodes the same.
#include "paramstore.h"
#include "wirepacket.h"

#include <cstddef>
#include <cstdint>

using namespace paramstore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ParamStore store(builtInDatabase());
    WirePacket packet;
    if (!packet.decode(reinterpret_cast<const char*>(data), size))
        return 0;
    const std::string again = packet.encode();
    WirePacket copy;
    if (!copy.decode(again.data(), again.size()) || copy.encode() != again)
        __builtin_trap();
    ParamValue value, stored;
    switch (packet.op) {
    case Op::Get:
        store.get(packet.id, ValueKind(packet.kind), value);
        break;
    case Op::Set:
        value.kind = ValueKind(packet.kind);
        value.intValue = packet.intValue;
        value.bytes = packet.bytes;
        store.set(packet.id, value, stored);
        break;
    case Op::FactoryReset:
        store.factoryReset();
        break;
    default:
        break;
    }
    return 0;
}
