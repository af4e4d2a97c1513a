// A client's subscription to change events: its own socket, registered with the service and kept
// alive by a small thread, from which events are received in the order the service sent them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "paramstore/configevent.h"
#include "serviceaddress.h"
#include "wirepacket.h"

namespace paramstore {

class EventSubscription
{
public:
    explicit EventSubscription(const ServiceAddress& address);
    ~EventSubscription(); // unsubscribes
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;

    // Registers with the service and waits for its answer (bounded); false when it does not answer.
    // From then on a thread renews the registration every few seconds. When the service refuses because
    // its subscriber list is full, open() still succeeds: the thread keeps asking, with backoff, until a
    // place frees, and says once on standard error that it waits. Events flow from then on. A renewal
    // refused later (the service dropped this subscriber after missed renewals while its list was full)
    // is met the same way: said once, then asked again with backoff until a place frees.
    bool open();
    // Acknowledged by the service; false while waiting for a place in a full list.
    bool subscribed() const { return _subscribed; }
    // The service's last answer was a refusal: its subscriber list is full of subscribers that renew.
    bool refused() const { return _refused; }

    enum class Result { Event, Timeout, Error, Interrupted };
    // Waits up to timeoutMs (-1: for ever) for the next event; Interrupted when wakeFd is readable.
    Result receive(ConfigEvent& event, int timeoutMs, int wakeFd = -1);

private:
    enum class Answer { Ok, Refused, None };
    // Sends a subscription and waits for the service's answer, `attempts` times at most.
    Answer ask(int attempts);
    void sendControl(Op op);
    void keepAlive();
    // Waits for the delay, or less when the subscription is being ended (false then) or, with
    // whileSubscribed, when a renewal was refused (true then, the subscription no longer held).
    bool pause(std::chrono::milliseconds delay, bool whileSubscribed = false);
    // A renewal was refused: back to waiting for a place, as at the start, said once.
    void lost();

    ServiceAddress _address;
    int _fd = -1;
    int _readyFd = -1; // an eventfd made readable once subscribed, for a receive() that waits
    std::atomic<bool> _subscribed {false};
    std::atomic<bool> _refused {false};
    bool _started = false;
    uint32_t _lastSequence = 0;
    std::thread _keepAliveThread;
    std::mutex _stopMutex;
    std::condition_variable _stopWake;
    bool _stopping = false;
};

} // namespace paramstore
