// Connections waiting for their login answer.
#include "pendinglogins.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace grv4d {

uint32_t PendingLogins::randomSeed()
{
    uint32_t seed = 0;
    if (::getrandom(&seed, sizeof seed, 0) != sizeof seed)
        seed = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return seed;
}

PendingLogins::PendingLogins(uint32_t seed)
    : _random(seed)
{
}

int PendingLogins::count(int level, uint32_t source) const
{
    const auto it = _counts[level].find(source & kMasks[level]);
    return it == _counts[level].end() ? 0 : it->second;
}

void PendingLogins::counted(uint32_t source, int change)
{
    for (int level = 0; level < 3; ++level) {
        const auto it = _counts[level].try_emplace(source & kMasks[level], 0).first;
        if ((it->second += change) <= 0)
            _counts[level].erase(it);
    }
}

uint64_t PendingLogins::add(int socket, uint32_t source, bool returning)
{
    const uint64_t ticket = _next++;
    _held.push_back({ticket, socket, source, returning, false});
    counted(source, 1);
    return ticket;
}

void PendingLogins::refuse(uint64_t ticket)
{
    for (Held& h : _held)
        h.refused = h.refused || h.ticket == ticket;
}

bool PendingLogins::remove(uint64_t ticket)
{
    const auto it
        = std::find_if(_held.begin(), _held.end(), [&](const Held& h) { return h.ticket == ticket; });
    if (it == _held.end())
        return false;
    counted(it->source, -1);
    *it = _held.back();
    _held.pop_back();
    return true;
}

PendingLogins::Room PendingLogins::makeRoom(
    uint32_t newcomer, bool returning, const std::function<bool()>& allow, Dropped& dropped)
{
    // A refused connection has nothing left to give but its delayed result: it goes first, whoever asks.
    // Else the first by what its address did and how many its network, /24 and address hold.
    using Rank = std::array<int, 5>;
    auto chosen = _held.end();
    Rank first {};
    int equals = 0;
    for (auto h = _held.begin(); h != _held.end(); ++h) {
        if (h->returning && !returning && !h->refused)
            continue;
        const Rank rank {
            h->refused, !h->returning, count(0, h->source), count(1, h->source), count(2, h->source)};
        if (chosen == _held.end() || rank > first) {
            first = rank;
            chosen = h;
            equals = 1;
        } else if (rank == first && std::uniform_int_distribution<int>(0, equals++)(_random) == 0) {
            chosen = h;
        }
    }
    if (chosen == _held.end())
        return Room::None;
    // A newcomer that would hold as many as the address it displaces is one of a crowd: only with leave.
    if (count(2, newcomer) + 1 >= count(2, chosen->source) && !allow())
        return Room::Denied;
    dropped = {chosen->ticket, chosen->socket, chosen->source, chosen->refused};
    remove(chosen->ticket);
    return Room::Made;
}

} // namespace grv4d
