// The connections that wait for their login answer, oldest first. When every client slot is taken, the
// oldest of them is shut down to make room for a new connection: connections that never log in then
// cannot keep a login out, since a real answer comes within a round trip while a waiting connection is
// displaced only after every slot has been taken again after it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace grv4d {

class PendingLogins
{
public:
    // The connected `socket` from `source` (an IPv4 address in host order) waits for its answer; returns
    // its ticket (never 0).
    uint64_t add(int socket, uint32_t source);
    // The wait of `ticket` is over: false when the connection was shut down to make room meanwhile. Called
    // before the socket is closed, so that a drop never reaches a socket number used again.
    bool remove(uint64_t ticket);
    // Shuts the oldest waiting connection whose address `may` accept down in both directions (its thread
    // then ends its login) and forgets it; false when there is none. `source` gets its address.
    bool dropOldest(const std::function<bool(uint32_t source)>& may, uint32_t& source);
    bool empty();

private:
    struct Waiting
    {
        uint64_t ticket;
        int socket;
        uint32_t source;
    };
    std::mutex _mutex;
    std::deque<Waiting> _waiting; // oldest first
    uint64_t _next = 1;
};

} // namespace grv4d
