// Pull-style change events.
#include "paramstore/networkeventlistener.h"

#include "eventsubscription.h"
#include "paramstore/config.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zel::trellis::config::access {

// Lets a caller pull change events from its own EventSubscription instead of registering a
// callback. Open() takes just the URI from the Config and must succeed before WaitForConfigEvent()
// can deliver anything; Interrupt() ends a wait through an eventfd that receive() polls beside the
// socket.
NetworkEventListener::NetworkEventListener()
    : _wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

NetworkEventListener::~NetworkEventListener()
{
    _subscription.reset();
    if (_wakeFd >= 0)
        ::close(_wakeFd);
}

// The counter is not read back here, so the eventfd stays readable and later waits return false as
// well.
void NetworkEventListener::Interrupt()
{
    if (_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(_wakeFd, &one, sizeof one);
    }
}

bool NetworkEventListener::Open(Config* config)
{
    paramstore::ServiceAddress address;
    if (!config || !paramstore::ServiceAddress::parse(config->GetURI(), address))
        return false;
    // The new subscription is opened before the old one is replaced, so a failed Open() leaves the
    // old one in place.
    auto sub = std::make_unique<paramstore::EventSubscription>(address);
    if (!sub->open())
        return false;
    _subscription = std::move(sub);
    return true;
}

bool NetworkEventListener::Subscribed() const { return _subscription && _subscription->subscribed(); }

void NetworkEventListener::Close() { _subscription.reset(); }

bool NetworkEventListener::WaitForConfigEvent(ConfigEvent& event) { return WaitForConfigEvent(event, -1); }

bool NetworkEventListener::WaitForConfigEvent(ConfigEvent& event, int timeoutMs)
{
    if (!_subscription)
        return false;
    for (;;) {
        // Wake now and then so an endless wait never sits in one system call for ever.
        auto r = _subscription->receive(event, timeoutMs < 0 ? 1000 : timeoutMs, _wakeFd);
        if (r == paramstore::EventSubscription::Result::Event)
            return true;
        // An endless wait goes round again after each one-second slice; a timed wait returns false
        // on timeout, interruption or error alike.
        if (r != paramstore::EventSubscription::Result::Timeout || timeoutMs >= 0)
            return false;
    }
}

} // namespace zel::trellis::config::access
