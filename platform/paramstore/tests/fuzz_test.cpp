// Ten seconds of malformed datagrams at both service ports: the service stays up, keeps answering
// and stores nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <memory>
#include <random>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

#include "paramdatabase.h"
#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"
#include "wirepacket.h"

using namespace paramstore;

namespace {

// The two vectors run in parallel: values[i] belongs to ids[i]. The defaulted comparison covers
// both, so a changed value, a missing id or a different order makes two snapshots unequal.
struct Snapshot
{
    std::vector<eParam_t> ids;
    std::vector<std::string> values;
    bool operator==(const Snapshot&) const = default;
};

// Reads the whole store through the client API, so a comparison shows what a client would see.
// Each id the service lists must also be in the built-in database, because info is used without a
// null check.
Snapshot take(Config& config)
{
    Snapshot s;
    s.ids = config.GetParamIDs();
    for (eParam_t id : s.ids) {
        const ParamInfo* info = builtInDatabase().find(id);
        std::string v;
        // Integers are stored as decimal text so that they share one vector with text and data
        // values.
        if (info->kind == ValueKind::Int)
            v = std::to_string(config.GetUInt32(id));
        else
            config.GetData(id, v);
        s.values.push_back(v);
    }
    return s;
}

// Builds and sends the malformed datagrams. The seed is fixed and values come straight from the
// generator by modulo, so the sequence repeats from run to run; only how far it gets in the time
// limit varies. It keeps pointers into the built-in database, which has to outlive it.
class Fuzzer
{
public:
    Fuzzer(uint16_t port, uint16_t eventsPort) : _rng(20261216)
    {
        _fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The order matters: sendOne uses index 0 for the configuration port and index 1 for the
        // events port.
        for (uint16_t p : {port, eventsPort}) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(p);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            _to.push_back(a);
        }
        for (const ParamInfo& p : builtInDatabase().params()) {
            if (p.kind != ValueKind::Int)
                _texts.push_back(&p);
            else if (p.isSigned() ? static_cast<int32_t>(p.max) < INT32_MAX - 100000 : p.max < UINT32_MAX - 100000)
                _bounded.push_back(&p);
        }
    }
    ~Fuzzer() { ::close(_fd); }

    // One datagram that no correct service may act on.
    void sendOne()
    {
        std::string bytes;
        int target = 0;
        WirePacket p;
        // The service may take a repeated sequence number for a retransmission, so each packet
        // gets a random one.
        p.seq = static_cast<uint32_t>(_rng());
        // Cases 0 to 9 go to the configuration port; the remaining value, 10, falls to default and
        // is aimed at the events port.
        switch (_rng() % 11) {
        // 0 to 99 bytes, so some of these are shorter than the 16-byte header.
        case 0: // noise
            bytes = noise(_rng() % 100);
            break;
        case 1: { // integer above the maximum
            const ParamInfo* info = pick(_bounded);
            p.op = Op::Set;
            p.id = info->id;
            p.kind = 1;
            // With a maximum of 999 this gives 1000 to 100999.
            p.intValue = info->max + 1 + static_cast<uint32_t>(_rng() % 100000);
            bytes = p.encode();
            break;
        }
        case 2: // unknown id
            p.op = Op::Set;
            // Draws again until the id is absent from the database; a known id could make this a
            // valid set.
            do
                p.id = static_cast<uint32_t>(_rng());
            while (builtInDatabase().find(p.id));
            p.kind = 1;
            bytes = p.encode();
            break;
        case 3: // text to an integer parameter
            p.op = Op::Set;
            p.id = pick(_bounded)->id;
            p.kind = 2;
            p.bytes = noise(_rng() % 20);
            bytes = p.encode();
            break;
        // The encoded packet is a 16-byte header and a 4-byte value; the tail makes it 21 to 28
        // bytes. A service that ignored the excess could store the 0 in front of it.
        case 4: { // integer payload of the wrong size
            p.op = Op::Set;
            p.id = pick(_bounded)->id;
            p.kind = 1;
            bytes = p.encode();
            bytes += noise(1 + _rng() % 8);
            break;
        }
        // The list holds every non-integer parameter, so data parameters are picked as well as
        // strings. The payload exceeds the limit by 1 to 100 bytes.
        case 5: { // text longer than allowed
            const ParamInfo* info = pick(_texts);
            p.op = Op::Set;
            p.id = info->id;
            p.kind = 2;
            p.bytes = noise(info->maxLength + 1 + _rng() % 100);
            bytes = p.encode();
            break;
        }
        // Only the reply flag is wrong here. The test stores 4 in TakeNumber beforehand, while
        // this case carries 5, the event case 6 and the events port case 7, so a changed value
        // points to the case that got through.
        case 6: // a well-formed set marked as a reply
            p.op = Op::Set;
            p.reply = true;
            p.id = eParamID_TakeNumber;
            p.kind = 1;
            p.intValue = 5;
            bytes = p.encode();
            break;
        case 7: // larger than any datagram the service accepts
            bytes = noise(kMaxDatagram + 1 + _rng() % 4000);
            // With the right magic in front, the datagram can't be turned away for its first four
            // bytes alone.
            bytes.replace(0, 4, "PPS1");
            break;
        case 8: // an event sent to the service
            p.op = Op::Event;
            p.id = eParamID_TakeNumber;
            p.kind = 1;
            p.intValue = 6;
            bytes = p.encode();
            break;
        // Offsets 4, 5 and 6 are the op, status and kind bytes of the header.
        case 9: // valid header, random op, status, kind and tail
            bytes = p.encode();
            bytes[4] = static_cast<char>(_rng());
            bytes[5] = static_cast<char>(_rng());
            bytes[6] = static_cast<char>(_rng());
            bytes += noise(_rng() % 16);
            // A random Set or FactoryReset could be valid and change the store, which would break
            // the final comparison, so both become Get. The match is exact: 0x03 is replaced,
            // while 0x83, the same op with the reply flag, stays.
            if (static_cast<uint8_t>(bytes[4]) == static_cast<uint8_t>(Op::Set) || static_cast<uint8_t>(bytes[4]) == static_cast<uint8_t>(Op::FactoryReset))
                bytes[4] = static_cast<char>(Op::Get);
            break;
        default: // the event port: noise, or a set that belongs on the other port
            target = 1;
            p.op = Op::Set;
            p.id = eParamID_TakeNumber;
            p.kind = 1;
            p.intValue = 7;
            bytes = (_rng() % 2) ? p.encode() : noise(_rng() % 64);
            break;
        }
        ::sendto(_fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&_to[target]), sizeof(sockaddr_in));
        ++sent;
    }

    // Counts attempts: it goes up after each sendto whatever the result, and a non-blocking send
    // may not go out.
    long sent = 0;

private:
    std::string noise(size_t n)
    {
        std::string s(n, '\0');
        for (char& c : s)
            c = static_cast<char>(_rng());
        return s;
    }
    // The list must not be empty, since the index is taken modulo its size.
    const ParamInfo* pick(const std::vector<const ParamInfo*>& list) { return list[_rng() % list.size()]; }

    std::mt19937 _rng;
    int _fd;
    std::vector<sockaddr_in> _to;
    std::vector<const ParamInfo*> _bounded;
    std::vector<const ParamInfo*> _texts;
};

// Fixes a known value, takes a snapshot, sends bursts while pinging once a second, then compares
// the store with the snapshot. The snapshot has to follow the SetUInt32 call, or that legitimate
// change would look like damage.
TEST(ServiceFuzz, TenSecondsOfMalformedDatagrams)
{
    paramstore::testing::ParamStoreProcess service;
    ASSERT_TRUE(service.start());
    std::unique_ptr<Config> config(GetMappingConfig("udp", true, false));
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(config->SetUInt32(eParamID_TakeNumber, 4));
    Snapshot before = take(*config);
    ASSERT_FALSE(before.ids.empty());

    Fuzzer fuzzer(service.port(), service.eventsPort());
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto nextPing = std::chrono::steady_clock::now();
    int pings = 0;
    while (std::chrono::steady_clock::now() < end) {
        // Sends 64 datagrams between clock checks, then yields so that the service gets processor
        // time.
        for (int i = 0; i < 64; ++i)
            fuzzer.sendOne();
        if (std::chrono::steady_clock::now() >= nextPing) {
            EXPECT_TRUE(config->Ping()) << "no answer while under fuzzing";
            ++pings;
            // Advances from the planned time and not from now, so a slow answer doesn't shift the
            // schedule. Pings fall due at seconds 0 to 9, ten in all; the check for at least 9
            // leaves room for one lost to timing.
            nextPing += std::chrono::seconds(1);
        }
        std::this_thread::yield();
    }
    EXPECT_GE(pings, 9);
    // Signal 0 delivers nothing and only tests that the process exists. An ended but unreaped
    // child still counts as existing, so it is the Ping after it that shows the service is
    // working.
    ASSERT_EQ(::kill(service.pid(), 0), 0) << "the service ended";
    EXPECT_TRUE(config->Ping());
    EXPECT_TRUE(take(*config) == before) << "a malformed datagram changed the store";
    EXPECT_EQ(config->GetUInt32(eParamID_TakeNumber), 4u);
    std::printf("%ld datagrams sent\n", fuzzer.sent);
    EXPECT_TRUE(service.stop()) << "the service did not end cleanly";
}

} // namespace
