// The connections that wait for their login answer, oldest first, and those refused that wait out their
// failure delay. When every client slot is taken, one of them is shut down to make room for a new
// connection, a refused one first: connections that never log in then cannot keep a login out, since a
// real answer comes within a round trip while a waiting connection is displaced only after every slot has
// been taken again after it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace grv4d {

class PendingLogins
{
public:
    // The connected `socket` from `source` (an IPv4 address in host order) waits for its answer, or with
    // `refused` for its failure result; returns its ticket (never 0).
    uint64_t add(int socket, uint32_t source, bool refused = false);
    // The wait of `ticket` is over: false when the connection was shut down to make room meanwhile. Called
    // before the socket is closed, so that a drop never reaches a socket number used again.
    bool remove(uint64_t ticket);
    // Shuts a connection down in both directions (its thread then ends its login) and forgets it: the
    // oldest refused one, else the oldest waiting one whose address `may` accept; false when there is
    // none. `source` gets its address and `refused` whether it was a refused one.
    bool dropOldest(const std::function<bool(uint32_t source)>& may, uint32_t& source, bool& refused);
    bool empty();

private:
    struct Waiting
    {
        uint64_t ticket;
        int socket;
        uint32_t source;
        bool refused;
    };
    std::mutex _mutex;
    std::deque<Waiting> _waiting; // oldest first
    uint64_t _next = 1;
};

} // namespace grv4d
