// The discovery responder.
#include "discovery.h"

#include "answerlimiter.h"
#include "grv4.h"
#include "logsummary.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

// Answers discovery queries on one UDP socket from a single-threaded loop. A received datagram is
// checked, then passed through the rate limit, and BuildDiscoverRespPacket makes its answer from
// the cached board inventory. The answer waits in a queue ordered by due time until a later pass
// of the loop sends and frees it. Endpoint, TCP port and host name source are plain globals
// without locking, and the endpoint has to be set before handleDiscoveryQueries binds its socket.
unsigned int tcpListenerPort = 0;

namespace {

constexpr size_t kMaxEntries = 16;
constexpr size_t kHostNameBytes = 32; // at most 31 characters and a zero byte
constexpr size_t kPayloadSize = 712;
constexpr size_t kDatagramSize = 8256;
constexpr size_t kPrintedBytes = 256; // of a datagram that is not a query
constexpr unsigned kAllKinds = 0xFFFFFFFF;

struct InventoryEntry
{
    uint32_t index;
    uint32_t mask;
    uint32_t boardId;
    char hostName[kHostNameBytes];
};

// Has the layout of the answer's payload: 8 bytes and 16 entries of 44 make 712. The numbers here
// are in host order and are converted when an answer is built.
struct BoardInventory
{
    uint32_t count;
    // The answer carries the TCP port in these four bytes.
    uint32_t reserved;
    InventoryEntry entries[kMaxEntries];
};
static_assert(sizeof(InventoryEntry) == 44 && sizeof(BoardInventory) == kPayloadSize);

// A count of 0 means that no inventory has been taken or that it found nothing; either way the
// next answer tries again.
BoardInventory sBoardInventory;

struct KindMask
{
    int kind;
    uint32_t mask;
    // When false, the board is reported with id 0 and its id is not asked for.
    bool hasId;
};

// clang-format off
constexpr KindMask kKindMasks[] = {
    {3, 0x02, true},
    {4, 0x04, false},
    {5, 0x10, true},
    {6, 0x20, true},
    {8, 0x40, true},
};
// clang-format on

in_addr_t sAddress = INADDR_ANY;
uint16_t sPort = kDiscoveryPort;

bool systemHostName(char* name, size_t size)
{
    return ::gethostname(name, size) == 0;
}

// Never null: SetDiscoveryHostNameSource puts systemHostName in place of a null source.
bool (*sHostName)(char*, size_t) = systemHostName;

void put32(char* at, uint32_t value)
{
    const uint32_t wire = htonl(value);
    std::memcpy(at, &wire, sizeof wire);
}

// Appends to sBoardInventory, starting at its current count. A device that cannot be created ends
// the search, but the boards already entered stay.
void InventoryBoards()
{
    GRV4DeviceFactory factory;
    factory.FindLocalDevices();
    const int found = factory.GetNumberOfLocalDevices();
    for (int i = 0; i < found && sBoardInventory.count < kMaxEntries; ++i) {
        GRV4Device* device = nullptr;
        if (factory.CreateLocalDevice(static_cast<unsigned short>(i), device) != GRV4_Status_Success2) {
            std::printf("Create Failed, device index %d\n", i);
            std::fflush(stdout);
            break;
        }
        const int kind = device->GetBoardKind();
        const KindMask* mapped = nullptr;
        for (const KindMask& k : kKindMasks)
            mapped = k.kind == kind ? &k : mapped;
        // A board of unknown kind takes no entry, so an entry's index can differ from the device
        // index: if device 0 is unknown, device 1 gets index 0.
        if (!mapped) {
            std::fprintf(stderr, "%s: Could not find an appropriate GRV4 board mask\n", "InventoryBoards");
        } else {
            InventoryEntry& entry = sBoardInventory.entries[sBoardInventory.count];
            entry.index = sBoardInventory.count;
            entry.mask = mapped->mask;
            entry.boardId = mapped->hasId ? device->GetBoardID() : 0;
            ++sBoardInventory.count;
        }
        // Devices are held only while their kind and id are read; the inventory keeps plain
        // numbers.
        factory.ReleaseDevice(device);
    }
}

using Clock = std::chrono::steady_clock;

// Junk datagrams and queries beyond an address's rate are written once a period, then counted; the
// responder wakes at least this often to tell the counts.
constexpr int64_t kSummaryPeriodMs = 10000;
constexpr int64_t kIdleWakeMs = 1000;
// Answers waiting for their delay at most (each address has only a few of them).
constexpr size_t kMaxPendingAnswers = 1024;

struct PendingAnswer
{
    sockaddr_in to;
    socklen_t toLength;
    Grv4dPkt* packet; // owned, network order
    size_t length;
};

// Steady clock time, so setting the system's date does not disturb the log periods or the rate
// limit.
int64_t milliseconds(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Takes over the packet and frees it whether or not the send worked; a failed answer is logged and
// not tried again.
void sendAnswer(int fd, const PendingAnswer& answer)
{
    if (::sendto(fd, answer.packet, answer.length, 0, reinterpret_cast<const sockaddr*>(&answer.to),
            answer.toLength)
        < 0) {
        char sender[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &answer.to.sin_addr, sender, sizeof sender);
        std::fprintf(stderr, "%s: Network error on IP address %s\n", "handleDiscoveryQueries", sender);
        std::perror("sendto");
    }
    std::free(answer.packet);
}

void tellSummaries(grv4d::LogSummary& junk, grv4d::LogSummary& limited, Clock::time_point now)
{
    if (const int more = junk.takeUnwritten(milliseconds(now))) {
        std::printf("%s: %d more datagrams that are not queries in the last %d s\n", "handleDiscoveryQueries",
            more, int(junk.periodMs() / 1000));
        std::fflush(stdout);
    }
    if (const int more = limited.takeUnwritten(milliseconds(now)))
        std::fprintf(stderr,
            "%s: %d more queries beyond their address's answer rate not answered in the last %d s\n",
            "handleDiscoveryQueries", more, int(limited.periodMs() / 1000));
}

// _exit does not flush stdio, so both streams are flushed by hand. It also skips exit handlers,
// which a forked child would have inherited from its parent.
[[noreturn]] void fail(const char* call)
{
    std::perror(call);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(1);
}

} // namespace

void SetDynamicTcpPort(unsigned short port)
{
    tcpListenerPort = port;
}

void SetDiscoveryEndpoint(in_addr_t address, uint16_t port)
{
    sAddress = address;
    sPort = port;
}

void ClearBoardInventory()
{
    std::memset(&sBoardInventory, 0, sizeof sBoardInventory);
}

void SetDiscoveryHostNameSource(bool (*source)(char* name, size_t size))
{
    sHostName = source ? source : systemHostName;
}

std::string escapeDatagram(const char* bytes, size_t length, size_t limit)
{
    std::string text;
    for (size_t i = 0; i < length && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Escaping the backslash keeps the text unambiguous: a "\x" in the log is always an
        // escaped byte. A quote becomes \x22, so it cannot end the quoted text early.
        if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\\') {
            text += char(c);
        } else {
            // Four characters and the zero byte; the result is therefore at most four times
            // `limit` long.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

bool isDiscoverQueryPacket(Grv4dPkt* packet)
{
    return grv4_isGrv4dPacketType(packet, GRV4D_PktType_DiscoverQuery);
}

char* ParseNubDiscoverQueryPacket(Grv4dPkt* packet, unsigned int* mask)
{
    char* payload = grv4_GetNubPktPayloadPtr(packet);
    uint32_t wire = 0;
    // memcpy because the payload pointer need not be aligned for a 32-bit load. Bytes 00 00 00 12
    // give mask 0x12, which asks for the kinds with 0x02 and 0x10.
    std::memcpy(&wire, payload, sizeof wire);
    *mask = ntohl(wire);
    return payload;
}

Grv4dPkt* BuildDiscoverRespPacket(unsigned int headerWord, unsigned int mask)
{
    // A nonempty inventory is kept for later calls, so boards are not searched for again until
    // ClearBoardInventory.
    if (sBoardInventory.count == 0)
        InventoryBoards();
    if (sBoardInventory.count == 0)
        return nullptr;

    char name[256] = {};
    // The source is told one byte less than the buffer has, so the last zero stays even if a long
    // name was cut without a terminator.
    if (!sHostName(name, sizeof name - 1))
        std::strcpy(name, "Unnamed Host");
    // Cuts the name to 31 characters, which the copy into hostName below relies on.
    name[kHostNameBytes - 1] = '\0';

    char payload[kPayloadSize] = {};
    uint32_t selected = 0;
    for (uint32_t k = 0; k < sBoardInventory.count; ++k) {
        InventoryEntry& entry = sBoardInventory.entries[k];
        std::memset(entry.hostName, 0, sizeof entry.hostName);
        std::memcpy(entry.hostName, name, std::strlen(name)); // at most 31 characters, see above
        // A mask of 0 selects no board, and the query then gets no answer.
        if (mask != kAllKinds && !(mask & entry.mask))
            continue;
        // Selected entries are packed without gaps behind the 8-byte head, the first at offset 8
        // and the second at 52. Each keeps its inventory index, so a lone match may carry index 1.
        char* out = payload + 8 + sizeof(InventoryEntry) * selected;
        put32(out, entry.index);
        put32(out + 4, entry.mask);
        put32(out + 8, entry.boardId);
        std::memcpy(out + 12, entry.hostName, sizeof entry.hostName);
        ++selected;
    }
    if (selected == 0)
        return nullptr;

    char* packetPayload = nullptr;
    Grv4dPkt* packet
        = grv4_BuildNubBasePacket(headerWord, GRV4D_PktType_DiscoverResponse, kPayloadSize, &packetPayload);
    if (!packet) {
        std::fprintf(stderr, "%s: Unable to build packet\n", "BuildDiscoverRespPacket");
        return nullptr;
    }
    // The count is known only after the loop. The payload is always 712 bytes, with zeros behind
    // the last selected entry.
    put32(payload, selected);
    put32(payload + 4, tcpListenerPort);
    std::memcpy(packetPayload, payload, kPayloadSize);
    return packet;
}

void handleDiscoveryQueries()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("socket");
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        fail("setsockopt");
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = sAddress;
    local.sin_port = htons(sPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        fail("bind");

    // The first query to be answered then takes the inventory in this process, instead of using
    // one copied from the parent at the fork.
    ClearBoardInventory();
    std::printf("Waiting for discovery queries.\n");
    std::fflush(stdout);

    // The answer delay spreads the answers of many units; it needs no secret randomness.
    uint32_t seed = 0;
    if (::getrandom(&seed, sizeof seed, 0) != sizeof seed)
        seed = uint32_t(::getpid());
    std::minstd_rand delays(seed);

    // Each answer waits its delay in a queue, so that one answer's wait holds up no other query.
    std::multimap<Clock::time_point, PendingAnswer> pending;
    grv4d::AnswerLimiter limiter({});
    grv4d::LogSummary junk(kSummaryPeriodMs);
    grv4d::LogSummary limited(kSummaryPeriodMs);
    // Aligned because the bytes are accessed in place as a Grv4dPkt.
    alignas(8) static char buffer[kDatagramSize];
    for (;;) {
        Clock::time_point now = Clock::now();
        tellSummaries(junk, limited, now);
        // The queue is sorted by due time, so the loop can stop at the first answer that is not
        // due. sendAnswer frees the packet, and the entry must be erased before it could be sent
        // again.
        while (!pending.empty() && pending.begin()->first <= now) {
            sendAnswer(fd, pending.begin()->second);
            pending.erase(pending.begin());
        }
        // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and the loop would
        // spin until the answer is due.
        const auto wait = pending.empty()
            ? kIdleWakeMs
            : std::chrono::ceil<std::chrono::milliseconds>(pending.begin()->first - now).count();
        pollfd p {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::clamp<int64_t>(wait, 0, kIdleWakeMs)));
        if (ready <= 0)
            continue;

        std::memset(buffer, 0, sizeof buffer); // a short query reads zeros, never the last one's bytes
        sockaddr_in from {};
        socklen_t fromLength = sizeof from;
        // A datagram that poll reported can still be dropped, for example for a bad checksum.
        // MSG_DONTWAIT then returns EAGAIN instead of blocking the answers in the queue.
        const ssize_t n = ::recvfrom(
            fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            fail("recvfrom");
        now = Clock::now();
        char sender[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);

        // Printed as received, before the header is converted; the first of a period in full, the rest
        // counted.
        auto* packet = reinterpret_cast<Grv4dPkt*>(buffer);
        const std::string printable = escapeDatagram(buffer, size_t(n), kPrintedBytes);
        if (!grv4_deNBOifyGrv4dPkt(packet, unsigned(n)) || !isDiscoverQueryPacket(packet)) {
            if (junk.note(milliseconds(now))) {
                std::printf("%s: Received a datagram packet from %s\n", "handleDiscoveryQueries", sender);
                std::printf("  Packet is %d bytes long\n", int(n));
                std::printf("  Packet contains \"%s\"%s\n", printable.c_str(),
                    size_t(n) > kPrintedBytes ? " (first 256 bytes)" : "");
                std::fflush(stdout);
            }
            continue;
        }
        // The queue is tested first, so the limiter is not asked about a query that a full queue
        // turns away anyway.
        if (pending.size() >= kMaxPendingAnswers
            || !limiter.allow(ntohl(from.sin_addr.s_addr), milliseconds(now))) {
            if (limited.note(milliseconds(now)))
                std::fprintf(stderr, "%s: queries from %s beyond its answer rate are not answered\n",
                    "handleDiscoveryQueries", sender);
            continue;
        }
        unsigned int mask = 0;
        ParseNubDiscoverQueryPacket(packet, &mask);
        Grv4dPkt* answer = BuildDiscoverRespPacket(packet->tag, mask);
        if (!answer)
            continue;
        // Must be computed before the next step turns the header's length into network order.
        const size_t total = answer->payloadLength + GRV4D_PktHeaderSize;
        if (!grv4_NBOifyGrv4dPkt(answer)) {
            std::free(answer);
            continue;
        }
        // A delay of 20 to 59 ms: a random number of 95 leaves 15, so 35 ms.
        const auto due = now + std::chrono::milliseconds(20 + delays() % 40);
        // From here the queue owns the packet, and sendAnswer frees it.
        pending.emplace(due, PendingAnswer {from, fromLength, answer, total});
    }
}
