// One datagram between the configuration service and its clients.
//
// Little-endian layout: u32 magic "PPS1", u8 op (0x80 set on replies), u8 status, u8 kind, u8 zero,
// u32 sequence, u32 id, then the payload:
//   Int values: u32;  String and Data values: the bytes;  Event: u64 seconds, u32 microseconds, value;
//   List request: nothing (id = first index wanted);  List reply: id = total count, then u32 ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "paramdatabase.h"

namespace paramstore {

enum class Op : uint8_t {
    Ping = 1,
    Get = 2,
    Set = 3,
    List = 4,
    Subscribe = 5,
    Unsubscribe = 6,
    FactoryReset = 7,
    Event = 8,
};

constexpr uint8_t kReplyFlag = 0x80;

enum class Status : uint8_t {
    Ok = 0,
    UnknownId = 1,
    WrongType = 2,
    OutOfRange = 3,
    TooLong = 4,
    BadRequest = 5,
    Failed = 6,
    // Client side only.
    Timeout = 7,
    NotConnected = 8,
};

const char* statusText(Status s);

constexpr size_t kHeaderBytes = 16;
// Largest datagram either side sends or accepts.
constexpr size_t kMaxDatagram = kHeaderBytes + 12 + kMaxValueBytes;
// Ids per List reply.
constexpr uint32_t kListPage = 1024;

struct WirePacket
{
    Op op = Op::Ping;
    bool reply = false;
    Status status = Status::Ok;
    uint8_t kind = 0; // a ValueKind, or 0 when the packet carries no value
    uint32_t seq = 0;
    uint32_t id = 0;
    uint32_t intValue = 0;
    std::string bytes;
    uint64_t seconds = 0;
    uint32_t micros = 0;
    std::vector<uint32_t> ids;

    std::string encode() const;
    // Strict: wrong magic, unknown op or kind, or a payload of the wrong size gives false.
    bool decode(const char* data, size_t size);
};

} // namespace paramstore
