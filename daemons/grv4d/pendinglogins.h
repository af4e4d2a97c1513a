// The connections that wait for their login answer, and those refused that wait out their failure delay,
// each held without a thread. When there is no room for a new connection, one of them is closed to make
// room: a refused one first, else a waiting one of an address that never logged in (one that did goes only
// for a newcomer that did too), of the network (/16) that holds the most of them, within it of the /24 and
// then of the address holding the most, at random among equals. Connections that never log in then cannot
// keep a login out: a real answer comes within a round trip, while hosts that connect from many addresses
// of a few networks displace their own, and no arrival order tells which one goes.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <unordered_map>
#include <vector>

namespace grv4d {

class PendingLogins
{
public:
    explicit PendingLogins(uint32_t seed = randomSeed());

    // The connected `socket` from `source` (an IPv4 address in host order) waits for its answer; `returning`:
    // its address logged in before. Returns its ticket (never 0).
    uint64_t add(int socket, uint32_t source, bool returning = false);
    // The connection of `ticket` was refused and waits out its failure delay.
    void refuse(uint64_t ticket);
    // The connection of `ticket` is no longer held; false when it was not.
    bool remove(uint64_t ticket);

    enum class Room { Made, None, Denied };
    struct Dropped
    {
        uint64_t ticket = 0;
        int socket = -1;
        uint32_t source = 0;
        bool refused = false;
    };
    // Makes room for a new connection from `newcomer` (`returning`: its address logged in before) by
    // forgetting one held connection, chosen as above, which the caller then closes: `dropped` says which.
    // When the newcomer's address would then hold as many as that one's did, it is one of a crowd and
    // it goes only if `allow()` gives leave: Denied. None when no connection may go.
    Room makeRoom(uint32_t newcomer, bool returning, const std::function<bool()>& allow, Dropped& dropped);

    size_t size() const { return _held.size(); }
    bool empty() const { return _held.empty(); }

    static constexpr uint32_t kMasks[3] = {0xFFFF0000, 0xFFFFFF00, 0xFFFFFFFF}; // /16, /24, address
    static uint32_t randomSeed();

private:
    struct Held
    {
        uint64_t ticket;
        int socket;
        uint32_t source;
        bool returning;
        bool refused;
    };
    int count(int level, uint32_t source) const;
    void counted(uint32_t source, int change);

    std::vector<Held> _held;
    std::unordered_map<uint32_t, int> _counts[3]; // waiting and refused ones per /16, /24 and address
    std::minstd_rand _random;
    uint64_t _next = 1;
};

} // namespace grv4d
