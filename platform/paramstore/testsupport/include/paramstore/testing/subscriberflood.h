// For tests: another local process's worth of subscriptions that fill the service's subscriber list.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace paramstore::testing {

// Subscribes `count` loopback sockets of its own to the service's events port and renews them every
// 2 s, as well-behaved clients do, until release() or the destructor unsubscribes and closes them.
class SubscriberFlood
{
public:
    SubscriberFlood() = default;
    ~SubscriberFlood() { release(); }
    SubscriberFlood(const SubscriberFlood&) = delete;
    SubscriberFlood& operator=(const SubscriberFlood&) = delete;

    // How many of the `count` subscriptions the service acknowledged (each waits up to 2 s).
    size_t hold(uint16_t eventsPort, size_t count);
    void release();

private:
    void send(int fd, bool subscribe) const;
    void renewLoop();

    uint16_t _port = 0;
    std::vector<int> _fds;
    std::thread _renewer;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
};

} // namespace paramstore::testing
