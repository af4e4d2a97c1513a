// A client's subscription to change events: its own socket, registered with the service and kept
// alive by a small thread, from which events are received in the order the service sent them.
#pragma once

#include <atomic>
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

    // Registers with the service and waits for its acknowledgement (bounded); false when it does
    // not answer. From then on a thread renews the registration every few seconds.
    bool open();
    bool isOpen() const { return _open; }
    // The service answered open() with a refusal: its subscriber list is full of subscribers that renew.
    bool refused() const { return _refused; }

    enum class Result { Event, Timeout, Error, Interrupted };
    // Waits up to timeoutMs (-1: for ever) for the next event; Interrupted when wakeFd is readable.
    Result receive(ConfigEvent& event, int timeoutMs, int wakeFd = -1);

private:
    void sendControl(Op op);
    void keepAlive();

    ServiceAddress _address;
    int _fd = -1;
    std::atomic<bool> _open{false};
    bool _refused = false;
    uint32_t _lastSequence = 0;
    std::thread _keepAliveThread;
    std::mutex _stopMutex;
    std::condition_variable _stopWake;
    bool _stopping = false;
};

} // namespace paramstore
