// A client's socket for get/set requests: one request at a time, answered or timed out.
#pragma once

#include <cstdint>
#include <mutex>

#include "serviceaddress.h"
#include "wirepacket.h"

namespace paramstore {

class RequestChannel
{
public:
    explicit RequestChannel(const ServiceAddress& address);
    ~RequestChannel();
    RequestChannel(const RequestChannel&) = delete;
    RequestChannel& operator=(const RequestChannel&) = delete;

    bool valid() const { return _fd >= 0; }
    // Sends req (its seq is set here) and waits for the matching reply: requestTimeoutMs() per attempt,
    // three attempts. Returns the reply's status, Timeout or NotConnected. Safe from several threads.
    Status call(WirePacket& req, WirePacket& reply);

private:
    int _fd = -1;
    std::mutex _mutex;
    uint32_t _seq;
    int _timeoutMs;
};

} // namespace paramstore
