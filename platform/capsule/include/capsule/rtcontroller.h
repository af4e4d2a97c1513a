// Controllers: each runs its capsules' transitions one message at a time from its own priority queue.
//
// The main controller "main" runs on the thread that starts the runtime (the process's initial thread
// under RTMain::entryPoint); each logical thread of the program is an RTPeerController driven by an
// RTThread. Messages cross controllers only through these queues. A transition may block for ever (an event
// wait, an interrupt loop): its controller then serves nothing else, the others run on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class RTRuntime;
class RTMessage;

namespace rtdetail {
class MessageQueue;
struct ControllerAccess;
} // namespace rtdetail

class RTController
{
public:
    RTController(RTRuntime& runtime, std::string name);
    virtual ~RTController();
    RTController(const RTController&) = delete;
    RTController& operator=(const RTController&) = delete;

    const std::string& getName() const { return _name; }
    RTRuntime& runtime() const { return _runtime; }

    // The controller error report: text, then the text of the last runtime call that failed on this
    // controller, and a line end, on the diagnostic output.
    void perror(const char* text) const;
    std::string lastError() const;
    void setLastError(std::string text);

    // The controller whose transition the calling thread runs, or null.
    static RTController* current();

private:
    friend struct rtdetail::ControllerAccess;
    RTRuntime& _runtime;
    std::string _name;

    mutable std::mutex _errorMutex;
    std::string _lastError;

    std::mutex _mutex;
    std::condition_variable _cv;
    std::unique_ptr<rtdetail::MessageQueue> _queue;
    bool _waiting = false; // its thread waits for a message
    bool _driverWaiting = false; // a test driver waits on the main controller for any activity
    bool _stopping = false;
    uint64_t _activity = 0;
    std::atomic<uint64_t> _dispatched {0};
    std::atomic<int> _blocked {0}; // RTBlockingScope depth
};

class RTPeerController final : public RTController
{
public:
    using RTController::RTController;
    // Serves messages until the runtime stops it.
    void run();
};

// Marks a transition that waits outside the runtime (an event wait, a device wait) so that the test
// driver counts its controller as idle meanwhile. Messages to that controller wait until it returns.
class RTBlockingScope
{
public:
    RTBlockingScope();
    ~RTBlockingScope();
    RTBlockingScope(const RTBlockingScope&) = delete;
    RTBlockingScope& operator=(const RTBlockingScope&) = delete;

private:
    RTController* _controller;
};
