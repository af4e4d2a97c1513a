// ConfigEventLoop: the asynchronous configuration handler's wait for change events. Each event goes to the
// handler in the order the listener gives them. A failed wait is retried after a pause that grows from
// 100 ms to 1 s, the listener is reopened after every fifth failure in a row, and the warning goes out at
// most once every 10 s with the number of failures since the last one: a broken listener neither spins
// its thread nor floods standard error, and no event that a later wait returns is skipped.
#pragma once

#include "paramstore/configevent.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class ConfigEventLoop
{
public:
    using Clock = std::chrono::steady_clock;

    // What the loop waits on.
    class Source
    {
    public:
        virtual ~Source() = default;
        // Blocks until the next event; false on failure.
        virtual bool wait(ConfigEvent& event) = 0;
        // Closes the listener and opens it again; false when it does not open.
        virtual bool reopen() = 0;
        // From any thread: makes the wait under way, and every later one, return at once.
        virtual void interrupt() = 0;
    };

    // How time passes for the pauses and the warning limit: the steady clock, or a test's.
    class Timebase
    {
    public:
        virtual ~Timebase() = default;
        virtual Clock::time_point now() const = 0;
        // Waits for `delay`, or less when woken.
        virtual void pause(std::chrono::milliseconds delay) = 0;
        // From any thread: ends a pause under way and every later one.
        virtual void wake() = 0;
    };

    struct Policy
    {
        std::chrono::milliseconds firstPause {100};
        std::chrono::milliseconds longestPause {1000};
        int reopenAfter = 5; // failures in a row
        std::chrono::milliseconds warnEvery {10000};
    };

    static constexpr const char* kWaitFailed = "_networkEventListener.WaitForConfigEvent FAILED!";

    // The default policy on the steady clock.
    explicit ConfigEventLoop(Source& source);
    // A null timebase is the steady clock.
    ConfigEventLoop(Source& source, Policy policy, Timebase* timebase);
    ConfigEventLoop(const ConfigEventLoop&) = delete;
    ConfigEventLoop& operator=(const ConfigEventLoop&) = delete;
    ~ConfigEventLoop();

    // Waits for events into `event` and hands each to `handle` until stop(); warnings go to `warn`.
    void run(ConfigEvent& event, const std::function<void(ConfigEvent&)>& handle,
        const std::function<void(const std::string&)>& warn);
    // From any thread, also before run(): run() returns as soon as it can.
    void stop();
    bool stopping() const { return _stopping.load(); }

    // The pause before the retry that follows the n-th failure in a row (n from 1).
    std::chrono::milliseconds pauseAfter(int failures) const;

private:
    class SteadyTimebase;

    Source& _source;
    Policy _policy;
    Timebase* _timebase;
    std::unique_ptr<SteadyTimebase> _steady;
    std::atomic<bool> _stopping {false};
};
