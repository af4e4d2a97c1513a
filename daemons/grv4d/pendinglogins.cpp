// Connections waiting for their login answer.
#include "pendinglogins.h"

#include <sys/socket.h>

#include <algorithm>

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

bool PendingLogins::dropOldest(
    const std::function<bool(uint32_t source)>& may, uint32_t& source, bool& refused)
{
    std::lock_guard lock(_mutex);
    // A refused connection has nothing left to give but its delayed result: it goes first, whoever asks.
    auto it = std::find_if(_waiting.begin(), _waiting.end(), [](const Waiting& w) { return w.refused; });
    if (it == _waiting.end())
        it = std::find_if(_waiting.begin(), _waiting.end(), [&](const Waiting& w) { return may(w.source); });
    if (it == _waiting.end())
        return false;
    const Waiting oldest = *it;
    _waiting.erase(it);
    // Under the lock: the owner closes the socket only after its remove, which waits for this.
    ::shutdown(oldest.socket, SHUT_RDWR);
    source = oldest.source;
    refused = oldest.refused;
    return true;
}

bool PendingLogins::empty()
{
    std::lock_guard lock(_mutex);
    return _waiting.empty();
}

} // namespace grv4d
