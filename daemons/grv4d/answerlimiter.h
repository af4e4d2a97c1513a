// How often the discovery responder answers one address: a bucket of a few answers per address, refilled
// at a modest rate, so that a host sending queries fast gets few answers (each is 11 times its query) and
// cannot crowd out the others. Time is given by the caller (milliseconds on a monotonic scale).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace grv4d {

class AnswerLimiter
{
public:
    struct Limits
    {
        double burst = 5; // answers one address may get at once
        double perSecond = 5; // and then this many a second
        size_t sources = 4096; // addresses remembered; beyond this a new one is not answered
    };

    explicit AnswerLimiter(Limits limits)
        : _limits(limits)
    {
    }

    // Whether an answer may go to `source` (an IPv4 address in host order) at `nowMs`; takes it if so.
    bool allow(uint32_t source, int64_t nowMs);

private:
    struct Bucket
    {
        double tokens;
        int64_t lastMs;
    };
    void forgetFull(int64_t nowMs);

    Limits _limits;
    std::unordered_map<uint32_t, Bucket> _buckets;
};

} // namespace grv4d
