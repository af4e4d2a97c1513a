// Encoding and strict decoding of service datagrams.
#include "wirepacket.h"

#include <cstring>

namespace paramstore {

namespace {

constexpr uint32_t kMagic = 0x31535050; // "PPS1"

// Low byte first whatever the host's byte order: 43110 (0xa866) goes out as 66 a8 00 00. get32
// reverses this.
void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The low half goes first; decode joins the two halves of seconds in the same order.
void put64(std::string& out, uint64_t v)
{
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

uint32_t get32(const char* p)
{
    uint32_t v = 0;
    // The cast to unsigned char stops a byte of 0x80 or more from being sign-extended over the
    // bytes already gathered.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

bool validKind(uint8_t k) { return k >= 1 && k <= 3; }

// Does a packet of this op and direction carry a value?
bool carriesValue(Op op, bool reply)
{
    switch (op) {
    case Op::Get:
        return reply;
    case Op::Set:
        return !reply;
    case Op::Event:
        return true;
    default:
        return false;
    }
}

} // namespace

const char* statusText(Status s)
{
    switch (s) {
    case Status::Ok:
        return "ok";
    case Status::UnknownId:
        return "unknown parameter";
    case Status::WrongType:
        return "wrong value type";
    case Status::OutOfRange:
        return "value out of range";
    case Status::TooLong:
        return "value too long";
    case Status::BadRequest:
        return "bad request";
    case Status::Failed:
        return "failed";
    case Status::Timeout:
        return "no answer from the configuration service";
    case Status::NotConnected:
        return "not connected";
    }
    // Reached only by a number that matches no enumerator.
    return "unknown status";
}

// Writes the fixed header, then the event time, then a value or a list of ids. No length is
// stored, as decode takes it from the datagram size. Any change to the order or widths here must
// be matched in decode.
std::string WirePacket::encode() const
{
    std::string out;
    out.reserve(kHeaderBytes + 12 + bytes.size() + ids.size() * 4);
    put32(out, kMagic);
    // Op and direction share one byte, which decode splits again with the same flag.
    out.push_back(static_cast<char>(static_cast<uint8_t>(op) | (reply ? kReplyFlag : 0)));
    out.push_back(static_cast<char>(status));
    out.push_back(static_cast<char>(kind));
    // Always zero; decode refuses a packet with anything else at this offset.
    out.push_back(0);
    put32(out, seq);
    put32(out, id);
    if (op == Op::Event) {
        put64(out, seconds);
        put32(out, micros);
    }
    // A reply that reports an error has no value, so a failed Get ends after the header.
    if (carriesValue(op, reply) && status == Status::Ok) {
        if (kind == static_cast<uint8_t>(ValueKind::Int))
            put32(out, intValue);
        else
            out += bytes;
    }
    if (op == Op::List && reply)
        for (uint32_t v : ids)
            put32(out, v);
    return out;
}

// Starts from a fresh packet so that ids and bytes of an earlier decode don't linger. On false
// some fields may already be filled and must not be used.
bool WirePacket::decode(const char* data, size_t size)
{
    *this = WirePacket();
    // Size is tested first, so the reads of the header stay inside the buffer.
    if (size < kHeaderBytes || size > kMaxDatagram || get32(data) != kMagic || data[7] != 0)
        return false;
    uint8_t rawOp = static_cast<uint8_t>(data[4]);
    reply = (rawOp & kReplyFlag) != 0;
    rawOp &= static_cast<uint8_t>(~kReplyFlag);
    if (rawOp < static_cast<uint8_t>(Op::Ping) || rawOp > static_cast<uint8_t>(Op::Event))
        return false;
    op = static_cast<Op>(rawOp);
    uint8_t rawStatus = static_cast<uint8_t>(data[5]);
    // Statuses numbered above Failed are not accepted from the wire.
    if (rawStatus > static_cast<uint8_t>(Status::Failed))
        return false;
    status = static_cast<Status>(rawStatus);
    kind = static_cast<uint8_t>(data[6]);
    seq = get32(data + 8);
    id = get32(data + 12);
    const char* p = data + kHeaderBytes;
    size_t left = size - kHeaderBytes;

    if (op == Op::Event) {
        // Seconds take eight bytes and micros four; checking first keeps the subtraction from
        // wrapping left round.
        if (left < 12)
            return false;
        seconds = get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32);
        micros = get32(p + 8);
        p += 12;
        left -= 12;
    }
    if (carriesValue(op, reply) && status == Status::Ok) {
        if (!validKind(kind))
            return false;
        // An integer needs exactly four bytes. Text and data take whatever remains, NULs included,
        // and may be empty.
        if (kind == static_cast<uint8_t>(ValueKind::Int)) {
            if (left != 4)
                return false;
            intValue = get32(p);
        } else {
            bytes.assign(p, left);
        }
        return true;
    }
    // A Get asks for a kind of value; other packets name none or any.
    if (op == Op::Get && !reply && !validKind(kind))
        return false;
    if (op == Op::List && reply) {
        // Ids are four bytes each, so a remainder means a cut or malformed page; 10 bytes, for
        // instance, are refused.
        if (left % 4 != 0 || left / 4 > kListPage)
            return false;
        for (size_t i = 0; i < left; i += 4)
            ids.push_back(get32(p + i));
        return true;
    }
    // Packets without a payload must end here, and trailing bytes make them invalid.
    return left == 0;
}

} // namespace paramstore
