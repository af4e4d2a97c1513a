// Connections waiting for their login answer.
#include "pendinglogins.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace grv4d {

uint64_t PendingLogins::add(int socket, uint32_t source, bool refused)
{
    std::lock_guard lock(_mutex);
    const uint64_t ticket = _next++;
    _waiting.push_back({ticket, socket, source, refused});
    return ticket;
}

bool PendingLogins::remove(uint64_t ticket)
{
    std::lock_guard lock(_mutex);
    const auto it = std::find_if(
        _waiting.begin(), _waiting.end(), [&](const Waiting& w) { return w.ticket == ticket; });
    if (it == _waiting.end())
        return false;
    _waiting.erase(it);
    return true;
}

PendingLogins::Room PendingLogins::makeRoom(uint32_t newcomer,
    const std::function<bool(uint32_t source)>& may, const std::function<bool()>& allow, uint32_t& source,
    bool& refused)
{
    std::lock_guard lock(_mutex);
    std::unordered_map<uint32_t, int> held[3]; // per /16, /24 and address
    for (const Waiting& w : _waiting) {
        for (int level = 0; level < 3; ++level)
            ++held[level][w.source & kMasks[level]];
    }
    const auto count = [&](int level, uint32_t address) {
        const auto it = held[level].find(address & kMasks[level]);
        return it == held[level].end() ? 0 : it->second;
    };
    // A refused connection has nothing left to give but its delayed result: it goes first, whoever asks.
    auto it = std::find_if(_waiting.begin(), _waiting.end(), [](const Waiting& w) { return w.refused; });
    if (it == _waiting.end()) {
        // The busiest network gives up its own first, within it the busiest /24, then address: hosts
        // connecting from many addresses cannot displace another network's login before its answer.
        std::array<int, 3> most {};
        for (auto w = _waiting.begin(); w != _waiting.end(); ++w) {
            const std::array<int, 3> counts {count(0, w->source), count(1, w->source), count(2, w->source)};
            if (counts > most && may(w->source)) {
                most = counts;
                it = w;
            }
        }
    }
    if (it == _waiting.end())
        return Room::None;
    // A newcomer that would hold as many as the address it displaces is one of a crowd: only with leave.
    if (count(2, newcomer) + 1 >= count(2, it->source) && !allow())
        return Room::Denied;
    const Waiting dropped = *it;
    _waiting.erase(it);
    // Under the lock: the owner closes the socket only after its remove, which waits for this.
    ::shutdown(dropped.socket, SHUT_RDWR);
    source = dropped.source;
    refused = dropped.refused;
    return Room::Made;
}

bool PendingLogins::dropOldest(
    const std::function<bool(uint32_t source)>& may, uint32_t& source, bool& refused)
{
    return makeRoom(
               0, may, [] { return true; }, source, refused)
        == Room::Made;
}

bool PendingLogins::empty()
{
    std::lock_guard lock(_mutex);
    return _waiting.empty();
}

} // namespace grv4d
