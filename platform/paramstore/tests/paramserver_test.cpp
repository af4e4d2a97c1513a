// The service's UDP side in process: the subscriber list stays bounded under a flood of subscriptions
// without dropping subscribers that renew.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "eventsubscription.h"
#include "paramserver.h"
#include "paramstore.h"
#include "paramstore/paramids.h"
#include "wirepacket.h"

using namespace paramstore;

namespace {

// A UDP socket on a loopback address of its own (the service keys subscribers by address and port).
class Peer
{
public:
    explicit Peer(const char* address)
    {
        _fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        EXPECT_EQ(::bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << address;
        timeval wait {5, 0};
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Peer() { ::close(_fd); }

    // Sends the request to the port and returns the first packet back (waiting when asked).
    bool exchange(uint16_t port, const WirePacket& request, WirePacket& answer)
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string bytes = request.encode();
        if (::sendto(_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
            return false;
        return next(answer, 0);
    }
    bool next(WirePacket& packet, int flags)
    {
        std::array<char, kMaxDatagram> buf;
        const ssize_t n = ::recv(_fd, buf.data(), buf.size(), flags);
        return n > 0 && packet.decode(buf.data(), size_t(n));
    }

private:
    int _fd = -1;
};

WirePacket subscription()
{
    WirePacket p;
    p.op = Op::Subscribe;
    return p;
}

WirePacket setLut(uint32_t value)
{
    WirePacket set;
    set.op = Op::Set;
    set.id = eParamID_LUTEnable;
    set.kind = static_cast<uint8_t>(ValueKind::Int);
    set.intValue = value;
    set.seq = value + 1; // a repeated sequence number would be taken for a retransmission
    return set;
}

// Whether each peer got the change (loopback delivers within the send: an event sent is there).
std::vector<bool> gotEvent(std::vector<std::unique_ptr<Peer>>& peers)
{
    std::vector<bool> got;
    for (auto& peer : peers) {
        WirePacket event;
        got.push_back(peer->next(event, MSG_DONTWAIT) && event.op == Op::Event);
    }
    return got;
}

// A full list refuses newcomers, however many, while its subscribers renew; a newcomer takes only the
// place of a subscriber whose renewal is overdue.
TEST(ParamServer, FullSubscriberListRefusesNewcomersAndDropsOnlyOverdueSubscribers)
{
    ParamStore store(builtInDatabase());
    ServerOptions options;
    options.port = 0;
    options.eventsPort = 0;
    options.maxSubscribers = 3;
    // Stepped by the test, read by the service's threads.
    auto now = std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>(
        std::chrono::steady_clock::now());
    options.clock = [now] { return now->load(); };
    ParamServer server(store, options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;

    std::vector<std::unique_ptr<Peer>> peers;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        peers.push_back(std::make_unique<Peer>(address));
    WirePacket answer;
    for (int i : {0, 1, 2}) {
        ASSERT_TRUE(peers[size_t(i)]->exchange(server.eventsPort(), subscription(), answer)) << i;
        EXPECT_EQ(answer.status, Status::Ok);
    }
    // A stream of fresh subscriptions, each from a socket of its own: every one refused, with an answer.
    for (int i = 0; i < 40; ++i) {
        Peer fresh("127.0.0.6");
        ASSERT_TRUE(fresh.exchange(server.eventsPort(), subscription(), answer)) << i;
        EXPECT_TRUE(answer.reply);
        EXPECT_EQ(answer.status, Status::Failed) << i;
    }
    ASSERT_TRUE(peers[3]->exchange(server.eventsPort(), subscription(), answer));
    EXPECT_EQ(answer.status, Status::Failed);

    Peer client("127.0.0.1");
    ASSERT_TRUE(client.exchange(server.port(), setLut(1), answer));
    EXPECT_EQ(answer.status, Status::Ok);
    EXPECT_EQ(gotEvent(peers), (std::vector<bool> {true, true, true, false}));

    // The first and third renew; the second falls silent until its renewal is overdue.
    *now = now->load() + std::chrono::seconds(4);
    for (int i : {0, 2})
        ASSERT_TRUE(peers[size_t(i)]->exchange(server.eventsPort(), subscription(), answer));
    *now = now->load() + std::chrono::seconds(4);
    ASSERT_TRUE(peers[3]->exchange(server.eventsPort(), subscription(), answer));
    EXPECT_EQ(answer.status, Status::Ok);
    ASSERT_TRUE(client.exchange(server.port(), setLut(0), answer));
    EXPECT_EQ(gotEvent(peers), (std::vector<bool> {true, false, true, true}));
    server.stop();
}

// A client refused by a full list says so once, keeps asking in the background, and gets the changes
// once a place frees.
TEST(ParamServer, RefusedSubscriptionWaitsForAPlaceAndThenReceivesChanges)
{
    ParamStore store(builtInDatabase());
    ServerOptions options;
    options.port = 0;
    options.eventsPort = 0;
    options.maxSubscribers = 1;
    ParamServer server(store, options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    ServiceAddress address;
    address.host = "127.0.0.1";
    address.configPort = server.port();
    address.eventsPort = server.eventsPort();
    auto first = std::make_unique<EventSubscription>(address);
    ASSERT_TRUE(first->open());
    EXPECT_TRUE(first->subscribed());
    EventSubscription second(address);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(second.open());
    EXPECT_FALSE(second.subscribed());
    EXPECT_TRUE(second.refused());
    ConfigEvent event;
    EXPECT_EQ(second.receive(event, 800), EventSubscription::Result::Timeout); // a few refused retries

    Peer client("127.0.0.1");
    WirePacket answer;
    first.reset(); // unsubscribes
    for (int i = 0; i < 100 && !second.subscribed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(second.subscribed());
    EXPECT_FALSE(second.refused());
    ASSERT_TRUE(client.exchange(server.port(), setLut(1), answer));
    ASSERT_EQ(second.receive(event, 2000), EventSubscription::Result::Event);
    EXPECT_EQ(event.paramID, eParamID_LUTEnable);
    EXPECT_EQ(event.intValue, 1u);

    const std::string said = testing::internal::GetCapturedStderr();
    const std::string waiting
        = "paramstore: subscription refused: the service's subscriber list is full; waiting for a place\n";
    EXPECT_EQ(said.find(waiting), said.rfind(waiting)) << said;
    EXPECT_NE(said.find(waiting), std::string::npos) << said;
    EXPECT_NE(said.find("paramstore: subscribed after waiting "), std::string::npos) << said;
    server.stop();
}

} // namespace
