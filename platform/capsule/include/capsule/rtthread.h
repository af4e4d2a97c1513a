// RTThread: the thread behind a peer controller or the timer service.
//
// The thread keeps the full logical-thread name; the operating system gets its first 15 characters. Stack
// requests below 128 KiB are raised to 128 KiB. The thread inherits the process's scheduling policy; the
// priority request is applied only under SCHED_FIFO or SCHED_RR, and a refusal is reported once while the
// thread runs on at the priority it inherited.
#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>
#include <string>

class RTThread
{
public:
    static constexpr std::size_t kMinimumStack = 128 * 1024;

    RTThread(std::string name, std::size_t stackRequest, int priorityRequest);
    ~RTThread(); // joins
    RTThread(const RTThread&) = delete;
    RTThread& operator=(const RTThread&) = delete;

    // Starts body on the new thread; false (with the reason) when the thread cannot be created.
    bool start(std::function<void()> body, std::string* error = nullptr);
    void join();

    const std::string& name() const { return _name; }
    std::size_t stackRequest() const { return _stackRequest; }
    std::size_t stackSize() const; // what the thread is created with
    int priorityRequest() const { return _priority; }

    // The name the operating system shows: the first 15 characters.
    static std::string osName(const std::string& name);

private:
    static void* entry(void* self);
    std::string _name;
    std::size_t _stackRequest;
    int _priority;
    std::function<void()> _body;
    pthread_t _thread {};
    bool _started = false;
};
