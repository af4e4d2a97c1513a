// Per-source lock-out after refused logins.
#include "loginguard.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace grv4d {

namespace {

// Above this many remembered sources, those with nothing recent are forgotten.
constexpr size_t kMaxSources = 4096;
// Addresses that logged in are remembered this long; the longest gone is forgotten to make room.
constexpr int64_t kLoginMemoryMs = 24 * 3600 * 1000;
constexpr size_t kMaxLoggedIn = 1024;

} // namespace

LoginGuard::LoginGuard(Limits limits, Clock clock)
    : _limits(limits)
    , _clock(std::move(clock))
{
}

int64_t LoginGuard::steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool LoginGuard::lockedOut(uint32_t source)
{
    // The clock is read before the mutex is taken, here and in the other methods, so an injected
    // clock never runs under the lock.
    const int64_t now = _clock();
    std::lock_guard lock(_mutex);
    auto it = _sources.find(source);
    // A lock-out ends by comparison alone: at exactly lockedUntil the source is free again, though
    // its entry stays in the map.
    return it != _sources.end() && now < it->second.lockedUntil;
}

int LoginGuard::failures(uint32_t source)
{
    const int64_t now = _clock();
    std::lock_guard lock(_mutex);
    const auto it = _sources.find(source);
    if (it == _sources.end())
        return 0;
    const Entry& e = it->second;
    if (now < e.lockedUntil)
        return INT_MAX;
    // Expired failures are filtered out, not removed; recordFailure trims them when the source
    // fails again.
    return int(std::count_if(
        e.failures.begin(), e.failures.end(), [&](int64_t at) { return now - at < _limits.windowMs; }));
}

bool LoginGuard::recordFailure(uint32_t source)
{
    const int64_t now = _clock();
    std::lock_guard lock(_mutex);
    // A source already in the map is still counted when the map is full; only a new one needs
    // space.
    if (_sources.size() >= kMaxSources && !_sources.count(source)) {
        forgetOld(now);
        if (_sources.size() >= kMaxSources)
            return false; // so many sources failing at once: the delay after each failure still holds
    }
    Entry& entry = _sources[source];
    // The deque is oldest first, so trimming stops at the first recent entry. With a 60000 ms
    // window, a failure at 1000 is dropped at 61000.
    while (!entry.failures.empty() && now - entry.failures.front() >= _limits.windowMs)
        entry.failures.pop_front();
    entry.failures.push_back(now);
    if (int(entry.failures.size()) < _limits.failures)
        return false;
    // Emptying the list makes the count start afresh. With a limit of 5, the fifth failure locks
    // the source, and five more within the window while locked would push lockedUntil further out.
    entry.failures.clear();
    entry.lockedUntil = now + _limits.lockMs;
    return true;
}

bool LoginGuard::admitPending(uint32_t source)
{
    std::lock_guard lock(_mutex);
    // An unseen source starts at 0; with a limit of 4, the fifth connection is refused and the
    // count stays 4.
    int& held = _pending[source];
    if (held >= _limits.pendingPerSource)
        return false;
    ++held;
    return true;
}

void LoginGuard::releasePending(uint32_t source)
{
    std::lock_guard lock(_mutex);
    const auto it = _pending.find(source);
    // Erasing at zero keeps the map from growing with every address seen; a release without an
    // entry does nothing.
    if (it != _pending.end() && --it->second <= 0)
        _pending.erase(it);
}

void LoginGuard::recordLogin(uint32_t source)
{
    const int64_t now = _clock();
    std::lock_guard lock(_mutex);
    // A source already remembered only has its time renewed, so nobody is evicted for it.
    if (_loggedIn.size() >= kMaxLoggedIn && !_loggedIn.count(source)) {
        const auto oldest = std::min_element(_loggedIn.begin(), _loggedIn.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
        _loggedIn.erase(oldest);
    }
    _loggedIn[source] = now;
}

bool LoginGuard::loggedInBefore(uint32_t source)
{
    const int64_t now = _clock();
    std::lock_guard lock(_mutex);
    const auto it = _loggedIn.find(source);
    return it != _loggedIn.end() && now - it->second < kLoginMemoryMs;
}

void LoginGuard::forgetOld(int64_t now)
{
    for (auto it = _sources.begin(); it != _sources.end();) {
        const Entry& e = it->second;
        // The newest failure decides: if it has left the window, so have the earlier ones.
        const bool recent
            = now < e.lockedUntil || (!e.failures.empty() && now - e.failures.back() < _limits.windowMs);
        it = recent ? std::next(it) : _sources.erase(it);
    }
}

} // namespace grv4d
