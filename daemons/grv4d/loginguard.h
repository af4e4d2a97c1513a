// Refused logins per source address: a source with too many failures within a window is locked out for a
// while. Time comes from an injectable clock (milliseconds on a monotonic scale).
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
    };
    using Clock = std::function<int64_t()>;

    explicit LoginGuard(Limits limits, Clock clock = steadyMilliseconds);

    // Whether connections from `source` (an IPv4 address in host order) are refused now.
    bool lockedOut(uint32_t source);
    // A refused login from `source`; true when it locks the source out.
    bool recordFailure(uint32_t source);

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
};

} // namespace grv4d
