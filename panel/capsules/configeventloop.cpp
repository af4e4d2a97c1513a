// The asynchronous handler's wait for change events, with back-off, reopen and a rate-limited warning.
#include "configeventloop.h"

#include <algorithm>

// Hands each event the source yields to the handler and turns failed waits into growing pauses,
// reopens and spaced warnings. run() does this on its caller's thread until stop() sets the atomic
// flag and wakes both places where run() can block: the source's wait and the pause.
// SteadyTimebase supplies the clock and the pause when no timebase is given; its wake is latched
// in a flag, so a stop that comes before a pause still cuts that pause short.
class ConfigEventLoop::SteadyTimebase final : public Timebase
{
public:
    Clock::time_point now() const override { return Clock::now(); }
    void pause(std::chrono::milliseconds delay) override
    {
        std::unique_lock lock(_mutex);
        _wake.wait_for(lock, delay, [this] { return _woken; });
    }
    void wake() override
    {
        {
            std::lock_guard lock(_mutex);
            _woken = true;
        }
        _wake.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _woken = false;
};

ConfigEventLoop::ConfigEventLoop(Source& source)
    : ConfigEventLoop(source, Policy(), nullptr)
{
}

ConfigEventLoop::ConfigEventLoop(Source& source, Policy policy, Timebase* timebase)
    : _source(source)
    , _policy(policy)
    , _timebase(timebase)
{
    if (!_timebase) {
        _steady = std::make_unique<SteadyTimebase>();
        _timebase = _steady.get();
    }
}

ConfigEventLoop::~ConfigEventLoop() = default;

std::chrono::milliseconds ConfigEventLoop::pauseAfter(int failures) const
{
    auto pause = _policy.firstPause;
    // With the defaults, failures 1 to 5 give 100, 200, 400, 800 and 1000 ms: the fifth doubles to
    // 1600 and is cut below. Ending the loop at the limit also keeps a long run of failures from
    // overflowing the value.
    for (int i = 1; i < failures && pause < _policy.longestPause; ++i)
        pause *= 2;
    return std::min(pause, _policy.longestPause);
}

void ConfigEventLoop::stop()
{
    // The flag goes first, so that run() finds it set once either call below gets it moving again.
    _stopping = true;
    _timebase->wake();
    _source.interrupt();
}

void ConfigEventLoop::run(ConfigEvent& event, const std::function<void(ConfigEvent&)>& handle,
    const std::function<void(const std::string&)>& warn)
{
    int failures = 0; // in a row
    int unreported = 0; // since the last warning
    bool warned = false;
    Clock::time_point lastWarning {};
    while (!_stopping) {
        if (_source.wait(event)) {
            failures = 0;
            handle(event);
            continue;
        }
        if (_stopping)
            break;
        ++failures;
        ++unreported;
        const Clock::time_point now = _timebase->now();
        if (!warned || now - lastWarning >= _policy.warnEvery) {
            std::string text = kWaitFailed;
            if (unreported > 1)
                text += " (" + std::to_string(unreported) + " failures since the last warning)";
            warn(text);
            warned = true;
            lastWarning = now;
            unreported = 0;
        }
        _timebase->pause(pauseAfter(failures));
        // With 5, the reopen comes after failures 5, 10, 15 and so on, until a good wait resets
        // the count.
        if (!_stopping && _policy.reopenAfter > 0 && failures % _policy.reopenAfter == 0)
            _source.reopen();
    }
}
