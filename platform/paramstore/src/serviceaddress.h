// Where the configuration service listens, and the URIs that name it.
#pragma once

#include <cstdint>
#include <string>

namespace paramstore {

// "udp://127.0.0.1:43110/config?events=63110" names the get/set port and the event port;
// "udp://127.0.0.1:63110/events?config=43110" names the same service from the event side.
struct ServiceAddress
{
    std::string host = "127.0.0.1";
    uint16_t configPort = 43110;
    uint16_t eventsPort = 63110;

    // The ports from $ZEL_PARAMSTORE_PORT and $ZEL_PARAMSTORE_EVENTS_PORT, 43110 and 63110 by default.
    static ServiceAddress fromEnvironment();
    // False for anything but a udp URI on a loopback address with both ports.
    static bool parse(const std::string& uri, ServiceAddress& out);

    std::string configURI() const;
    std::string eventsURI() const;
};

// Per-attempt answer time of a request: $ZEL_PARAMSTORE_TIMEOUT_MS, 300 ms by default; a request is
// tried three times.
int requestTimeoutMs();

} // namespace paramstore
