// The service's UDP side in process: the subscriber list stays bounded under a flood of subscriptions.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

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

// A new subscriber beyond the bound drops the one renewed longest ago; every request is still answered
// and every kept subscriber gets the change.
TEST(ParamServer, SubscriberListIsBoundedOldestRenewedDroppedFirst)
{
    ParamStore store(builtInDatabase());
    ServerOptions options;
    options.port = 0;
    options.eventsPort = 0;
    options.maxSubscribers = 3;
    ParamServer server(store, options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;

    std::vector<std::unique_ptr<Peer>> peers;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        peers.push_back(std::make_unique<Peer>(address));
    WirePacket answer;
    for (int i : {0, 1, 2, 0, 3}) { // the first renews before the fourth arrives
        ASSERT_TRUE(peers[size_t(i)]->exchange(server.eventsPort(), subscription(), answer)) << i;
        EXPECT_TRUE(answer.reply);
    }

    Peer client("127.0.0.1");
    WirePacket set;
    set.op = Op::Set;
    set.id = eParamID_LUTEnable;
    set.kind = static_cast<uint8_t>(ValueKind::Int);
    set.intValue = 1;
    ASSERT_TRUE(client.exchange(server.port(), set, answer));
    EXPECT_EQ(answer.status, Status::Ok);

    for (int i : {0, 2, 3}) {
        WirePacket event;
        ASSERT_TRUE(peers[size_t(i)]->next(event, 0)) << i;
        EXPECT_EQ(event.op, Op::Event);
        EXPECT_EQ(event.id, uint32_t(eParamID_LUTEnable));
    }
    // Loopback delivers within the send: had the dropped one been sent the event, it would be there.
    WirePacket none;
    EXPECT_FALSE(peers[1]->next(none, MSG_DONTWAIT));
    server.stop();
}

} // namespace
