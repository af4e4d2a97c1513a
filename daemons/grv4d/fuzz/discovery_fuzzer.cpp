// libFuzzer target over the discovery responder's datagram handling: each input is one datagram, taken
// as the responder takes it (into its zeroed buffer, cut at the buffer's size), printed for the log when it
// is not a query, and answered when it is. An answer must be a packet the responder can send.
#include "discovery.h"

#include "grv4sim.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kDatagramSize = 8256; // the responder's receive buffer

bool hostName(char* name, size_t size)
{
    std::strncpy(name, "fuzzing-unit-with-a-name-longer-than-an-entry-holds", size);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        SetDiscoveryHostNameSource(hostName);
        SetDynamicTcpPort(50123);
        ClearBoardInventory();
        return true;
    }();
    (void)ready;
    alignas(8) static char buffer[kDatagramSize];
    std::memset(buffer, 0, sizeof buffer);
    const size_t n = std::min(size, sizeof buffer);
    std::memcpy(buffer, data, n);

    const std::string printable = escapeDatagram(buffer, n, 256);
    if (printable.size() > 256 * 4)
        std::abort();
    auto* packet = reinterpret_cast<Grv4dPkt*>(buffer);
    if (!grv4_deNBOifyGrv4dPkt(packet, unsigned(n)) || !isDiscoverQueryPacket(packet))
        return 0;
    unsigned int mask = 0;
    ParseNubDiscoverQueryPacket(packet, &mask);
    Grv4dPkt* answer = BuildDiscoverRespPacket(packet->tag, mask);
    if (!answer)
        return 0;
    if (answer->payloadLength > GRV4D_PktMaxPayload || !grv4_NBOifyGrv4dPkt(answer))
        std::abort();
    std::free(answer);
    return 0;
}
