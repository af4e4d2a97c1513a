// Change events pulled by the caller: Open, then WaitForConfigEvent in a loop.
#pragma once

#include <memory>

#include "paramstore/configevent.h"

class Config;

namespace paramstore {
class EventSubscription;
}

namespace zel::trellis::config::access {

class NetworkEventListener
{
public:
    NetworkEventListener();
    ~NetworkEventListener();
    NetworkEventListener(const NetworkEventListener&) = delete;
    NetworkEventListener& operator=(const NetworkEventListener&) = delete;

    // Subscribes to the change events of the service that config talks to. False for a null client or
    // when the service does not answer within the bounded request time. When its subscriber list is
    // full the listener keeps asking in the background, and waits deliver changes once it has a place.
    bool Open(Config* config);
    // Open, and the service has given it a place in its subscriber list.
    bool Subscribed() const;
    void Close();
    // Blocks until the next change of any parameter and fills event. False when the listener is not
    // open or its socket failed; the caller may simply wait again.
    bool WaitForConfigEvent(ConfigEvent& event);
    // As above, but gives up after timeoutMs; false on time-out as well.
    bool WaitForConfigEvent(ConfigEvent& event, int timeoutMs);
    // From any thread: the wait under way and every later wait of this listener return false at once, so
    // that the thread that listens can be ended.
    void Interrupt();

private:
    std::unique_ptr<paramstore::EventSubscription> _subscription;
    int _wakeFd = -1; // an eventfd that Interrupt makes readable for good
};

} // namespace zel::trellis::config::access
