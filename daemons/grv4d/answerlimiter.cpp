// Per-address answer rate of the discovery responder.
#include "answerlimiter.h"

#include <algorithm>

namespace grv4d {

bool AnswerLimiter::allow(uint32_t source, int64_t nowMs)
{
    auto it = _buckets.find(source);
    if (it == _buckets.end()) {
        if (_buckets.size() >= _limits.sources)
            forgetFull(nowMs);
        if (_buckets.size() >= _limits.sources)
            return false; // so many addresses at once: the ones already known keep their answers
        it = _buckets.emplace(source, Bucket {_limits.burst, nowMs}).first;
    }
    Bucket& b = it->second;
    b.tokens = std::min(_limits.burst, b.tokens + double(nowMs - b.lastMs) * _limits.perSecond / 1000.0);
    b.lastMs = nowMs;
    if (b.tokens < 1)
        return false;
    b.tokens -= 1;
    return true;
}

// An address whose bucket has refilled is as good as new: it need not be remembered.
void AnswerLimiter::forgetFull(int64_t nowMs)
{
    for (auto it = _buckets.begin(); it != _buckets.end();) {
        const double tokens
            = it->second.tokens + double(nowMs - it->second.lastMs) * _limits.perSecond / 1000.0;
        it = tokens >= _limits.burst ? _buckets.erase(it) : std::next(it);
    }
}

} // namespace grv4d
