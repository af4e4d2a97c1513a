// Request/reply exchange with the configuration service.
#include "requestchannel.h"

#include <arpa/inet.h>
#include <chrono>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace paramstore {

RequestChannel::RequestChannel(const ServiceAddress& address) : _seq(std::random_device{}()), _timeoutMs(requestTimeoutMs())
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(address.configPort);
    // Connected: the kernel drops datagrams from anyone but the service and reports a closed port.
    if (inet_pton(AF_INET, address.host.c_str(), &to.sin_addr) != 1 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return;
    }
    _fd = fd;
}

RequestChannel::~RequestChannel()
{
    if (_fd >= 0)
        ::close(_fd);
}

Status RequestChannel::call(WirePacket& req, WirePacket& reply)
{
    if (_fd < 0)
        return Status::NotConnected;
    std::lock_guard<std::mutex> lock(_mutex);
    req.seq = ++_seq;
    req.reply = false;
    std::string bytes = req.encode();
    // The service takes no bigger datagram, and the kernel none over 64 KiB.
    if (bytes.size() > kMaxDatagram)
        return Status::TooLong;
    std::vector<char> buf(kMaxDatagram);
    bool refused = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        refused = false;
        if (::send(_fd, bytes.data(), bytes.size(), 0) < 0) {
            if (errno != ECONNREFUSED)
                return Status::NotConnected;
            refused = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(_timeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{_fd, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(left));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            ssize_t n = ::recv(_fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n < 0) {
                // Nobody listens on the port: try again a little later.
                if (errno == ECONNREFUSED) {
                    refused = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    break;
                }
                continue;
            }
            // Late answers to earlier attempts or requests carry another seq and are skipped.
            if (reply.decode(buf.data(), static_cast<size_t>(n)) && reply.reply && reply.seq == req.seq && reply.op == req.op)
                return reply.status;
        }
    }
    return refused ? Status::NotConnected : Status::Timeout;
}

} // namespace paramstore
