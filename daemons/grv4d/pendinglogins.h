// The connections that wait for their login answer, oldest first, and those refused that wait out their
// failure delay. When every client slot is taken, one of them is shut down to make room for a new
// connection, a refused one first, else a waiting one of the network (/16) that holds the most of them:
// connections that never log in then cannot keep a login out, since a real answer comes within a round
// trip while hosts that connect from many addresses of one network displace that network's own first.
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
    enum class Room { Made, None, Denied };
    // Makes room for a new connection from `newcomer` (an address in host order): shuts a connection down
    // in both directions (its thread then ends its login) and forgets it. The oldest refused one goes,
    // else, of the waiting ones whose address `may` accept, one of the network (/16) holding the most of
    // them, within it of the /24 holding the most, of the address holding the most, the oldest. When the
    // newcomer's address would then hold as many as that one's did, it goes only if `allow()` (asked
    // under the lock) gives leave: Denied. None when there is no such connection. `source` gets the
    // address of the one that went and `refused` whether it was a refused one.
    Room makeRoom(uint32_t newcomer, const std::function<bool(uint32_t source)>& may,
        const std::function<bool()>& allow, uint32_t& source, bool& refused);
    // makeRoom with leave always given; false when there was none.
    bool dropOldest(const std::function<bool(uint32_t source)>& may, uint32_t& source, bool& refused);
    bool empty();

    static constexpr uint32_t kNetworkMask = 0xFFFF0000; // a /16
    static constexpr uint32_t kMasks[3] = {kNetworkMask, 0xFFFFFF00, 0xFFFFFFFF};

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
