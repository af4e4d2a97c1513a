// Who may try to log in from where: a source address with too many refused logins (a wrong answer, or
// none by the deadline) within a window is locked out for a while, and each source may hold only a few
// connections that have not logged in yet. Time comes from an injectable clock (milliseconds on a
// monotonic scale).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace grv4d {

class LoginGuard
{
public:
    struct Limits
    {
        int failures = 5;
        int64_t windowMs = 60000;
        int64_t lockMs = 300000;
        int pendingPerSource = 4; // connections not logged in yet, per source
    };
    using Clock = std::function<int64_t()>;

    explicit LoginGuard(Limits limits, Clock clock = steadyMilliseconds);

    // Whether connections from `source` (an IPv4 address in host order) are refused now.
    bool lockedOut(uint32_t source);
    // A refused login from `source`; true when it locks the source out.
    bool recordFailure(uint32_t source);
    // The refused logins of `source` within the window; INT_MAX while it is locked out.
    int failures(uint32_t source);

    // A new connection from `source` that has not logged in: false (nothing taken) when the source already
    // holds as many as it may. Each admission is given back once, when its login has ended either way.
    bool admitPending(uint32_t source);
    void releasePending(uint32_t source);

    // A login from `source` was accepted; whether one was, within the last day.
    void recordLogin(uint32_t source);
    bool loggedInBefore(uint32_t source);

    static int64_t steadyMilliseconds();

private:
    struct Entry
    {
        std::deque<int64_t> failures; // within the window, oldest first
        int64_t lockedUntil = 0;
    };
    void forgetOld(int64_t now);

    Limits _limits;
    Clock _clock;
    std::mutex _mutex;
    std::unordered_map<uint32_t, Entry> _sources;
    std::unordered_map<uint32_t, int> _pending; // sources with connections not logged in
    std::unordered_map<uint32_t, int64_t> _loggedIn; // source, time of its last login
};

} // namespace grv4d
