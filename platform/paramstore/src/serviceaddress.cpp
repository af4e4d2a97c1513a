// Service addresses and their URIs.
#include "serviceaddress.h"

#include <arpa/inet.h>
#include <cstdlib>

namespace paramstore {

namespace {

// Writes port only on success. Zero is refused as well as numbers over 65535, so "70000" passes
// the length check but fails the range check.
bool parsePort(const std::string& text, uint16_t& port)
{
    // Five digits at most keep strtoul far from overflow, and the digit check shuts out the signs
    // and spaces it would otherwise accept.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v == 0 || v > 65535)
        return false;
    port = static_cast<uint16_t>(v);
    return true;
}

// Unset, empty and malformed variables all end in the fallback: "99999" in the config port
// variable yields 43110.
uint16_t envPort(const char* name, uint16_t fallback)
{
    const char* v = std::getenv(name);
    uint16_t port = fallback;
    if (v && *v && !parsePort(v, port))
        port = fallback;
    return port;
}

} // namespace

ServiceAddress ServiceAddress::fromEnvironment()
{
    ServiceAddress a;
    a.configPort = envPort("ZEL_PARAMSTORE_PORT", 43110);
    a.eventsPort = envPort("ZEL_PARAMSTORE_EVENTS_PORT", 63110);
    return a;
}

bool ServiceAddress::parse(const std::string& uri, ServiceAddress& out)
{
    const std::string scheme = "udp://";
    if (uri.compare(0, scheme.size(), scheme) != 0)
        return false;
    std::string rest = uri.substr(scheme.size());
    size_t colon = rest.find(':');
    size_t slash = rest.find('/');
    size_t query = rest.find('?');
    // The separators must come in the order colon, slash, question mark, or the substr lengths
    // below would be computed from the wrong positions.
    if (colon == std::string::npos || slash == std::string::npos || query == std::string::npos || !(colon < slash && slash < query))
        return false;
    ServiceAddress a;
    a.host = rest.substr(0, colon);
    in_addr addr{};
    if (inet_pton(AF_INET, a.host.c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127)
        return false;
    uint16_t port = 0;
    uint16_t other = 0;
    std::string role = rest.substr(slash + 1, query - slash - 1);
    std::string param = rest.substr(query + 1);
    if (!parsePort(rest.substr(colon + 1, slash - colon - 1), port))
        return false;
    // The port after the host belongs to the role in the path and the query names the other one.
    // Thus ":63110/events?config=43110" fills eventsPort with 63110 and configPort with 43110.
    if (role == "config" && param.compare(0, 7, "events=") == 0 && parsePort(param.substr(7), other)) {
        a.configPort = port;
        a.eventsPort = other;
    } else if (role == "events" && param.compare(0, 7, "config=") == 0 && parsePort(param.substr(7), other)) {
        a.eventsPort = port;
        a.configPort = other;
    } else {
        return false;
    }
    // Assigned only after all checks, so a failed parse leaves the caller's address unchanged.
    out = a;
    return true;
}

std::string ServiceAddress::configURI() const
{
    return "udp://" + host + ":" + std::to_string(configPort) + "/config?events=" + std::to_string(eventsPort);
}

std::string ServiceAddress::eventsURI() const
{
    return "udp://" + host + ":" + std::to_string(eventsPort) + "/events?config=" + std::to_string(configPort);
}

int requestTimeoutMs()
{
    const char* v = std::getenv("ZEL_PARAMSTORE_TIMEOUT_MS");
    if (v && *v) {
        // strtol stops at the first non-digit, so "500ms" counts as 500. Text without a leading
        // number gives 0, which is out of range and falls back to 300.
        long ms = std::strtol(v, nullptr, 10);
        if (ms >= 1 && ms <= 60000)
            return static_cast<int>(ms);
    }
    return 300;
}

} // namespace paramstore
