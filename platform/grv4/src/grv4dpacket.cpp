// Discovery packets: header checks and byte-order conversion.
#include "grv4dpacket.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

namespace {

// Counted in 32-bit words because convertHeader converts the header word by word.
constexpr unsigned kHeaderWords = GRV4D_PktHeaderSize / 4;

// Copies the header into a word array, converts it there and copies it back; memcpy avoids reading
// the packet through a pointer of another type. The payload behind the header is left as it is.
void convertHeader(Grv4dPkt* packet, uint32_t (*convert)(uint32_t))
{
    uint32_t words[kHeaderWords];
    std::memcpy(words, packet, sizeof words);
    for (uint32_t& word : words)
        word = convert(word);
    std::memcpy(packet, words, sizeof words);
}

uint32_t toNetwork(uint32_t host)
{
    return htonl(host);
}
uint32_t toHost(uint32_t network)
{
    return ntohl(network);
}

// Whether a header in host order belongs to a packet of `length` bytes (any length when 0).
bool validHeader(const Grv4dPkt& header, unsigned length)
{
    return header.magic == GRV4D_PktMagic && header.version == GRV4D_PktVersion
        && header.headerLength == GRV4D_PktHeaderSize && header.payloadLength <= GRV4D_PktMaxPayload
        && (length == 0 || header.payloadLength == length - GRV4D_PktHeaderSize);
}

} // namespace

// Returns 1 with the header in host order, or 0 with the packet untouched. A length of 0 already
// fails the first check, so validHeader here demands that the payload fills the rest of the packet
// exactly.
int grv4_deNBOifyGrv4dPkt(Grv4dPkt* packet, unsigned int length)
{
    if (!packet || length < GRV4D_PktHeaderSize)
        return 0;
    Grv4dPkt header;
    std::memcpy(&header, packet, sizeof header);
    convertHeader(&header, toHost);
    if (!validHeader(header, length))
        return 0;
    std::memcpy(packet, &header, sizeof header);
    return 1;
}

bool grv4_isGrv4dPacketType(Grv4dPkt* packet, Grv4dPktType type)
{
    return packet && packet->type == type;
}

char* grv4_GetNubPktPayloadPtr(Grv4dPkt* packet)
{
    return packet ? reinterpret_cast<char*>(packet) + GRV4D_PktHeaderSize : nullptr;
}

// The packet comes back zero-filled and in host order, so grv4_NBOifyGrv4dPkt has to convert it
// for the network. The caller releases it with free. On failure *payload is not written.
Grv4dPkt* grv4_BuildNubBasePacket(
    unsigned int tag, Grv4dPktType type, unsigned int payloadSize, char** payload)
{
    if (payloadSize > GRV4D_PktMaxPayload)
        return nullptr;
    auto* packet = static_cast<Grv4dPkt*>(std::calloc(1, GRV4D_PktHeaderSize + payloadSize));
    if (!packet)
        return nullptr;
    packet->tag = tag;
    packet->type = type;
    packet->payloadLength = payloadSize;
    packet->magic = GRV4D_PktMagic;
    packet->version = GRV4D_PktVersion;
    packet->headerLength = GRV4D_PktHeaderSize;
    if (payload)
        *payload = grv4_GetNubPktPayloadPtr(packet);
    return packet;
}

int grv4_NBOifyGrv4dPkt(Grv4dPkt* packet)
{
    // validHeader compares host-order fields, so the check has to come before the conversion.
    if (!packet || !validHeader(*packet, 0))
        return 0;
    convertHeader(packet, toNetwork);
    return 1;
}
