// grv4d's client: discovery queries and answers, the login, access messages.
#include "grv4d/client.h"

#include "grv4access.h"
#include "grv4dpacket.h"

#include <arpa/inet.h>
#include <endian.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace grv4d {

namespace {

// A fixed size whatever the number of boards: two leading words and room for all 16 entries, 8 +
// 44 x 16 = 712.
constexpr size_t kAnswerPayload = 712;
constexpr size_t kEntrySize = 44;
constexpr size_t kMaxEntries = 16;

// Only dotted IPv4 is taken, host names are not resolved. `out` is cleared first so that no unset
// bytes reach the socket calls; `error` may be null.
bool ipv4(const std::string& address, uint16_t port, sockaddr_in& out, std::string* error)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &out.sin_addr) != 1) {
        if (error)
            *error = "not an IPv4 address: " + address;
        return false;
    }
    return true;
}

// Copies instead of casting, so `bytes` needs no alignment; the bytes 00 00 12 C4 give 4804.
uint32_t be32At(const char* bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return ntohl(word);
}

// The tag only tells the answers to one query from others, so the low 32 bits of the clock will do
// when getrandom() gives nothing.
uint32_t randomTag()
{
    uint32_t tag = 0;
    if (::getrandom(&tag, sizeof tag, 0) != sizeof tag)
        tag = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return tag;
}

} // namespace

// Matches a single bit: a mask with several bits, such as 0x06, gives 0 like an unknown one.
int kindOfMask(uint32_t mask)
{
    switch (mask) {
    case 0x02:
        return 3;
    case 0x04:
        return 4;
    case 0x10:
        return 5;
    case 0x20:
        return 6;
    case 0x40:
        return 8;
    default:
        return 0;
    }
}

// ---- discovery

Discovery::Discovery(const std::string& address, uint16_t port)
    : _address(address)
    , _port(port)
{
    // A failed socket() leaves -1 here, which sendRaw() and receive() check before they use it.
    _fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

Discovery::~Discovery()
{
    if (_fd >= 0)
        ::close(_fd);
}

// The address is parsed at each send, so a malformed one shows up here as false and not in the
// constructor. A partly sent datagram counts as a failure too.
bool Discovery::sendRaw(const std::string& bytes)
{
    sockaddr_in to;
    if (_fd < 0 || !ipv4(_address, _port, to, nullptr))
        return false;
    return ::sendto(_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
        == ssize_t(bytes.size());
}

// Builds the packet in host order, with the mask already in network order in its payload, then
// converts the packet and sends header and mask in one datagram.
bool Discovery::query(uint32_t mask, uint32_t tag)
{
    char* payload = nullptr;
    Grv4dPkt* packet = grv4_BuildNubBasePacket(tag, GRV4D_PktType_DiscoverQuery, 4, &payload);
    if (!packet)
        return false;
    const uint32_t wire = htonl(mask);
    std::memcpy(payload, &wire, 4);
    const bool built = grv4_NBOifyGrv4dPkt(packet) == 1;
    const bool sent = built && sendRaw(std::string(reinterpret_cast<char*>(packet), GRV4D_PktHeaderSize + 4));
    // The built packet belongs to this function. sendRaw() worked on a copy and is done with it,
    // so it is freed on success and failure alike.
    std::free(packet);
    return sent;
}

// A timeout returns false and leaves `error` alone; a datagram that came but does not fit sets it.
// discover() relies on that difference to choose its final message.
bool Discovery::receive(std::vector<DiscoveredBoard>& boards, int timeoutMs, std::string* error)
{
    boards.clear();
    pollfd p {_fd, POLLIN, 0};
    if (_fd < 0 || ::poll(&p, 1, timeoutMs) != 1)
        return false;
    // Aligned because the bytes are used in place as a Grv4dPkt. It holds the largest packet;
    // recvfrom() cuts off what is longer.
    alignas(8) char buffer[GRV4D_PktHeaderSize + GRV4D_PktMaxPayload];
    sockaddr_in from {};
    socklen_t fromLength = sizeof from;
    const ssize_t n
        = ::recvfrom(_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    auto* packet = reinterpret_cast<Grv4dPkt*>(buffer);
    // The sign is tested first: a negative `n` would turn into a huge unsigned length.
    if (n < 0 || !grv4_deNBOifyGrv4dPkt(packet, unsigned(n)))
        return fail("not a discovery packet");
    // With the length fixed at 712 and the count held to 1..16 below, the entry reads stay inside
    // the payload: entry 15 starts at 8 + 44 x 15 = 668 and ends at 712.
    if (!grv4_isGrv4dPacketType(packet, GRV4D_PktType_DiscoverResponse)
        || packet->payloadLength != kAnswerPayload)
        return fail("not a discover answer");
    const char* payload = grv4_GetNubPktPayloadPtr(packet);
    const uint32_t count = be32At(payload);
    if (count < 1 || count > kMaxEntries)
        return fail("bad entry count");
    char address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
    for (uint32_t k = 0; k < count; ++k) {
        const char* entry = payload + 8 + kEntrySize * k;
        DiscoveredBoard board;
        board.index = be32At(entry);
        board.mask = be32At(entry + 4);
        board.boardId = be32At(entry + 8);
        // The name fills the last 32 bytes of the entry (12 + 32 = 44) and may use them all with
        // no terminating zero, hence the bounded length.
        board.hostName.assign(entry + 12, strnlen(entry + 12, 32));
        // The port stands once, in the payload's second word, so the boards of one answer share
        // it.
        board.tcpPort = uint16_t(be32At(payload + 4));
        board.address = address;
        board.tag = packet->tag;
        boards.push_back(board);
    }
    return true;
}

std::vector<DiscoveredBoard> discover(
    const std::string& address, uint16_t port, uint32_t mask, int timeoutMs, std::string* error)
{
    // A datagram can be lost, or sent before the responder listens: the query is repeated until an answer
    // comes or the time is up.
    constexpr auto kRepeat = std::chrono::milliseconds(250);
    Discovery discovery(address, port);
    std::vector<DiscoveredBoard> boards;
    // One tag for all repeats: a late answer to an earlier query is as good as one to the latest.
    const uint32_t tag = randomTag();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto nextQuery = std::chrono::steady_clock::now();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // Checked before sending, so a timeout of 0 returns no boards without a query.
        if (now >= deadline)
            break;
        if (now >= nextQuery) {
            if (!discovery.query(mask, tag)) {
                if (error)
                    *error = "cannot send the query to " + address;
                return {};
            }
            nextQuery = now + kRepeat;
        }
        // Waits until the next query is due or the time is up, whichever is first. With 2000 ms,
        // queries go out at about 0, 250, 500 and so on to 1750 ms. Rounding up matters: a rest of
        // 0.4 ms rounded down would poll with 0 and spin.
        const auto wait = std::min(deadline, nextQuery) - now;
        // An answer with another tag is dropped and the loop goes on; the next query still goes
        // out at its time.
        if (discovery.receive(boards, int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()), error)
            && !boards.empty() && boards[0].tag == tag)
            return boards;
    }
    // A reason left by receive() says more than "no answer" and is kept. The caller's string must
    // be empty at the start, or its old text stays.
    if (error && error->empty())
        *error = "no answer from " + address;
    return {};
}

// ---- access messages

std::vector<uint8_t> AccessMessage::encode() const
{
    // Lays out a 16-byte prefix, then for each segment a 16-byte header and its data, with the
    // header words in network order. Segment data is copied as it is, so the caller must have put
    // it in wire order.
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t word) {
        const uint32_t wire = htonl(word);
        const auto* p = reinterpret_cast<const uint8_t*>(&wire);
        bytes.insert(bytes.end(), p, p + 4);
    };
    put(messageId);
    // Sent as set, not taken from segments.size(): the two can differ, and replySize() follows the
    // same field.
    put(segmentCount);
    put(0);
    put(0);
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        put(s.id);
        put(s.type);
        put(0);
        put(s.count);
        bytes.insert(bytes.end(), s.data.begin(), s.data.end());
        if (i == 0) {
            // The server reads the first segment as 56 data bytes and size x (count - 7) more: a short one is
            // padded to that (as far as a message can hold).
            const uint64_t size = GetSize(AccessMessageDataType_t(s.type));
            // For 8-byte elements a count of 10 gives 56 + 8 x 3 = 80, just the data's size, and
            // nothing is added; a count of 2 has 16 data bytes and is padded to 56. The product is
            // taken in 64 bits, so a large count cannot wrap.
            const uint64_t read = 56 + (s.count > kRecordElements ? size * (s.count - kRecordElements) : 0);
            // A count too large for a message is padded only to the first read, so it does not
            // make the client allocate what the count claims.
            const uint64_t padded = read <= kMaxMessage ? read : kFirstRead - kAccessHeaderSize;
            // Resizing the whole buffer is right only because the first segment is the last thing
            // in it at this point.
            if (s.data.size() < padded)
                bytes.resize(kAccessHeaderSize + padded, 0);
        }
    }
    return bytes;
}

size_t AccessMessage::replySize() const
{
    size_t total = 0;
    // 0 and 1 both mean one segment. A first segment of ten 8-byte elements and a second of three
    // 4-byte ones give 32 + 80 + 16 + 12 = 140.
    const size_t sent = segmentCount < 2 ? 1 : segmentCount;
    for (size_t i = 0; i < segments.size() && i < sent; ++i)
        total += (i == 0 ? kAccessHeaderSize : kSegmentHeaderSize)
            + size_t(GetSize(AccessMessageDataType_t(segments[i].type))) * segments[i].count;
    return total;
}

// Rounds up with zero bytes, since the count can only state whole elements: 80 bytes give 10
// elements, 141 bytes become 144 and give 18.
AccessMessage recordMessage(const std::vector<uint8_t>& record)
{
    AccessMessage message;
    Segment segment;
    segment.type = AccessMessageDataType_64Bit;
    segment.data = record;
    segment.data.resize((record.size() + 7) / 8 * 8, 0);
    segment.count = uint32_t(segment.data.size() / 8);
    message.segments.push_back(std::move(segment));
    return message;
}

// ---- connection

Client::~Client()
{
    close();
}

void Client::close()
{
    if (_fd >= 0)
        ::close(_fd);
    // Makes a second close() harmless: connect() and the destructor call it whatever the state.
    _fd = -1;
}

bool Client::connect(const std::string& address, uint16_t port, std::string* error, int timeoutMs)
{
    // A client can be used again: a new connect drops the old connection first, even if it then
    // fails.
    close();
    _timeoutMs = timeoutMs;
    sockaddr_in to;
    if (!ipv4(address, port, to, error))
        return false;
    // Port 0 lets the system choose the local port; only the address is fixed.
    sockaddr_in from {};
    if (!_local.empty() && !ipv4(_local, 0, from, error))
        return false;
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_fd >= 0 && !_local.empty() && ::bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        // The message is built before close(), which may change errno.
        if (error)
            *error = std::string("cannot bind ") + _local + ": " + std::strerror(errno);
        close();
        return false;
    }
    if (_fd < 0 || ::connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (error)
            *error = std::string("cannot connect: ") + std::strerror(errno);
        close();
        return false;
    }
    // Sends small records at once instead of holding them back until earlier data is acknowledged.
    const int on = 1;
    ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
}

bool Client::sendBytes(const void* data, size_t bytes)
{
    return sendAll(_fd, data, bytes);
}

// The timeout starts anew at each wait, so data arriving in pieces may take longer in all. After
// false, part of the buffer may have been written.
bool Client::receiveBytes(void* data, size_t bytes)
{
    char* p = static_cast<char*>(data);
    while (bytes > 0) {
        pollfd fds {_fd, POLLIN, 0};
        if (::poll(&fds, 1, _timeoutMs) != 1)
            return false;
        const ssize_t n = ::recv(_fd, p, bytes, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

// Bytes still arriving are read and thrown away, as the end of the stream comes only after them. A
// reset counts as a close too: it is what a peer's close can look like when it left data unread.
bool Client::waitClosed()
{
    char byte;
    for (;;) {
        pollfd fds {_fd, POLLIN, 0};
        if (::poll(&fds, 1, _timeoutMs) != 1)
            return false;
        const ssize_t n = ::recv(_fd, &byte, 1, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

Client::Greeting Client::receiveChallenge(LoginRecord& challenge)
{
    // The two texts are shorter than a record and are followed by the close.
    uint8_t bytes[kLoginRecordSize];
    size_t have = 0;
    while (have < kLoginRecordSize) {
        pollfd fds {_fd, POLLIN, 0};
        if (::poll(&fds, 1, _timeoutMs) != 1)
            return Greeting::Closed;
        const ssize_t n = ::recv(_fd, bytes + have, kLoginRecordSize - have, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Leaves the loop instead of returning: a close after a few bytes is how the two texts
        // end, and they are compared below.
        if (n <= 0)
            break;
        have += size_t(n);
    }
    // Built with its length, so zero bytes in a record do not cut it short.
    const std::string text(reinterpret_cast<char*>(bytes), have);
    if (text == kBusyText)
        return Greeting::Busy;
    if (text == kNoDevicesText)
        return Greeting::NoDevices;
    // Any other short input, an empty one included, is a close. `challenge` is written only when a
    // full record came.
    if (have < kLoginRecordSize)
        return Greeting::Closed;
    challenge = LoginRecord::decode(bytes);
    return Greeting::Challenge;
}

bool Client::sendRecord(const LoginRecord& record)
{
    const auto bytes = record.encode();
    return sendBytes(bytes.data(), bytes.size());
}

bool Client::receiveRecord(LoginRecord& record)
{
    uint8_t bytes[kLoginRecordSize];
    if (!receiveBytes(bytes, sizeof bytes))
        return false;
    record = LoginRecord::decode(bytes);
    return true;
}

// Must be the first exchange on a fresh connection: it reads the greeting, answers the challenge
// with a record made from it and the secret, then reads the result.
Client::Login Client::login(const LoginSecret& secret, uint32_t boardIndex, LoginRecord* result)
{
    LoginRecord challenge;
    switch (receiveChallenge(challenge)) {
    case Greeting::Busy:
        return Login::Busy;
    case Greeting::NoDevices:
        return Login::NoDevices;
    case Greeting::Closed:
        return Login::Closed;
    case Greeting::Challenge:
        break;
    }
    LoginRecord answer = answerRecord(challenge, secret, boardIndex);
    if (!sendRecord(answer))
        return Login::Closed;
    // A right answer finds every client slot taken when the server says "<BUSY>\n" in place of the result.
    LoginRecord reply;
    // The result has the size of a challenge, so the same reader serves; Greeting::Challenge here
    // just means that a full record came.
    switch (receiveChallenge(reply)) {
    case Greeting::Busy:
        return Login::Busy;
    case Greeting::NoDevices:
    case Greeting::Closed:
        return Login::Closed;
    case Greeting::Challenge:
        break;
    }
    // Filled on a refusal too, so the caller can show the status and result words; on the other
    // failures it is left alone.
    if (result)
        *result = reply;
    return reply.words[LoginRecord::Status] == uint32_t(kLoginStatusSuccess)
            && reply.words[LoginRecord::Result] == uint32_t(kLoginResultSuccess)
        ? Login::LoggedIn
        : Login::Refused;
}

// The reply carries no length that is read here: its size is worked out from the request, and a
// shorter reply ends in false at the close or the timeout.
bool Client::exchange(const AccessMessage& request, std::vector<uint8_t>& reply)
{
    const std::vector<uint8_t> bytes = request.encode();
    if (!sendBytes(bytes.data(), bytes.size()))
        return false;
    reply.resize(request.replySize());
    return receiveBytes(reply.data(), reply.size());
}

namespace {

// No bounds check: the record must already reach past offset + 4.
void put32(std::vector<uint8_t>& record, size_t offset, uint32_t value)
{
    const uint32_t wire = htobe32(value);
    std::memcpy(record.data() + offset, &wire, 4);
}

void put64(std::vector<uint8_t>& record, size_t offset, uint64_t value)
{
    const uint64_t wire = htobe64(value);
    std::memcpy(record.data() + offset, &wire, 8);
}

// Takes the reply apart: the access header first, then the record with the fields the server
// filled in. False only when the reply ends before the value field does.
bool readResult(const std::vector<uint8_t>& reply, AccessResult& result, size_t dataBytes)
{
    if (reply.size() < kAccessHeaderSize + offsetof(_GRV4MessageHeader, dmaBufferAddress))
        return false;
    _GRV4MessageHeader header {};
    // A memory access reply stops short of the full header, so only what came is copied and the
    // rest stays zero.
    std::memcpy(
        &header, reply.data() + kAccessHeaderSize, std::min(sizeof header, reply.size() - kAccessHeaderSize));
    result.status = int32_t(grv4_fromBE32(uint32_t(header.status)));
    result.result = int32_t(grv4_fromBE32(uint32_t(header.resultCode)));
    result.value = grv4_fromBE64(header.value);
    const size_t dataStart = kAccessHeaderSize + GRV4_MessageDataOffset;
    // The data starts at 32 + 136 = 168. For 5 bytes dmaTransfer() sends a 144-byte record and
    // gets 176 bytes back, so 168 to 172 are there; the padding after them is left out.
    if (dataBytes > 0 && reply.size() >= dataStart + dataBytes)
        result.data.assign(reply.begin() + long(dataStart), reply.begin() + long(dataStart + dataBytes));
    return true;
}

} // namespace

// True means that a reply came, not that the access worked: that is in result.status. The width
// goes out unchecked, and `value` is sent for a read as well.
bool Client::memoryAccess(uint64_t address, unsigned width, bool write, uint64_t value, AccessResult& result)
{
    // The record up to its value field: ten 8-byte elements.
    std::vector<uint8_t> record(offsetof(_GRV4MessageHeader, dmaBufferAddress), 0);
    put32(record, offsetof(_GRV4MessageHeader, kind), GRV4_MessageKind_MemoryAccess);
    put32(record, offsetof(_GRV4MessageHeader, accessDirection),
        write ? GRV4_AccessDirection_Write : GRV4_AccessDirection_Read);
    put32(record, offsetof(_GRV4MessageHeader, accessWidth), width);
    put64(record, offsetof(_GRV4MessageHeader, address), address);
    put64(record, offsetof(_GRV4MessageHeader, value), value);
    std::vector<uint8_t> reply;
    return exchange(recordMessage(record), reply) && readResult(reply, result, 0);
}

bool Client::dmaTransfer(
    uint32_t flags, uint32_t boardAddress, const std::vector<uint8_t>& data, AccessResult& result)
{
    // The data follows the header at its fixed offset. Its size also sets the reply's size, so a
    // transfer that brings data back needs a `data` of the wanted length.
    std::vector<uint8_t> record(GRV4_MessageDataOffset + data.size(), 0);
    put32(record, offsetof(_GRV4MessageHeader, kind), GRV4_MessageKind_DmaTransfer);
    put32(record, offsetof(_GRV4MessageHeader, dmaFlags), flags);
    // The exact byte count, not the size rounded up to whole elements by recordMessage().
    put32(record, offsetof(_GRV4MessageHeader, dmaByteCount), uint32_t(data.size()));
    put32(record, offsetof(_GRV4MessageHeader, dmaBoardAddress), boardAddress);
    std::memcpy(record.data() + GRV4_MessageDataOffset, data.data(), data.size());
    std::vector<uint8_t> reply;
    return exchange(recordMessage(record), reply) && readResult(reply, result, data.size());
}

} // namespace grv4d
