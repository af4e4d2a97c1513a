// Lines of unresolved peers, written in full a few times a period, then counted.
#include "unresolvedlog.h"

#include "mirex/daemonutils.h"

#include <cstdio>

UnresolvedLog::UnresolvedLog(std::chrono::seconds period)
    : _period(period)
    , _teller(&UnresolvedLog::tellLoop, this)
{
}

UnresolvedLog::~UnresolvedLog()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _teller.join();
    std::lock_guard lock(_mutex);
    tellLocked();
}

void UnresolvedLog::note(const std::string& line)
{
    std::lock_guard lock(_mutex);
    const Clock::time_point now = Clock::now();
    if (!_open || now - _periodStart >= _period) {
        tellLocked();
        _open = true;
        _periodStart = now;
        _written = 0;
    }
    if (_written < kFullLines) {
        ++_written;
        std::fputs(line.c_str(), stderr);
        return;
    }
    if (_counted++ == 0)
        _wake.notify_all();
}

void UnresolvedLog::tellLocked()
{
    if (_counted == 0)
        return;
    std::fprintf(stderr, kSummary, Daemonizer::name.c_str(), _counted, int(_period.count()));
    _counted = 0;
}

void UnresolvedLog::tellLoop()
{
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        if (_counted == 0) {
            _wake.wait(lock, [&] { return _stopping || _counted > 0; });
            continue;
        }
        // A period that ends with lines counted is told at its end.
        if (_wake.wait_until(lock, _periodStart + _period, [&] { return _stopping; }))
            return;
        // Unless a later period has begun meanwhile (note() told the earlier one).
        if (Clock::now() >= _periodStart + _period)
            tellLocked();
    }
}
