// Discovery packets of the board library: a 64-byte header and a payload. The header's words travel in
// network order and are converted in place; payloads are their users' business.
//
// Header (32-bit words): 0 tag (chosen by a query's sender, handed back in the answer), 1 packet type,
// 2 payload length, 3 magic "GR4D", 4 version 1, 5 header length 64, 6-15 zero. A received packet is valid
// when it is at least 64 bytes long, magic, version and header length match, and the payload length is at
// most GRV4D_PktMaxPayload and accounts for every byte after the header.
#pragma once

#include <cstdint>

enum Grv4dPktType : uint32_t {
    GRV4D_PktType_DiscoverQuery = 0,
    GRV4D_PktType_DiscoverResponse = 1,
};

constexpr uint32_t GRV4D_PktMagic = 0x47523444; // "GR4D"
constexpr uint32_t GRV4D_PktVersion = 1;
constexpr unsigned GRV4D_PktHeaderSize = 64;
constexpr unsigned GRV4D_PktMaxPayload = 8192;

struct Grv4dPkt
{
    uint32_t tag;
    uint32_t type;
    uint32_t payloadLength;
    uint32_t magic;
    uint32_t version;
    uint32_t headerLength;
    uint32_t reserved[10];
};
static_assert(sizeof(Grv4dPkt) == GRV4D_PktHeaderSize);

// Checks a received packet of `length` bytes and converts its header to host order: 1, or 0 (the packet
// is left untouched) when it is not a valid packet.
int grv4_deNBOifyGrv4dPkt(Grv4dPkt* packet, unsigned int length);
// Whether a packet whose header is in host order has `type`.
bool grv4_isGrv4dPacketType(Grv4dPkt* packet, Grv4dPktType type);
// The payload, right after the header.
char* grv4_GetNubPktPayloadPtr(Grv4dPkt* packet);
// A new packet (malloc'ed, header in host order, payload zeroed; release it with free) with its payload
// pointer; null when the payload is larger than GRV4D_PktMaxPayload or no memory is left.
Grv4dPkt* grv4_BuildNubBasePacket(
    unsigned int tag, Grv4dPktType type, unsigned int payloadSize, char** payload);
// Converts a header in host order to network order for sending: 1, or 0 when it is not a host-order
// header of this library (converted already, or not built here).
int grv4_NBOifyGrv4dPkt(Grv4dPkt* packet);
