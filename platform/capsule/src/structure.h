// The runtime's structure: connector wires between port instances, the end-to-end bindings they make
// through chains of relay ports, and registered services. Guarded by one reader-writer lock: sends read
// bindings under the shared lock, incarnation, destruction, import, deport and registration change them
// under the exclusive lock.
#pragma once

#include "actorcore.h"

#include <deque>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace rtdetail {

// rtBound or rtUnbound for a port instance, queued once the change is complete.
struct Notice
{
    RTProtocol* port;
    int index;
    int signal;
};

class Structure
{
public:
    std::shared_mutex& mutex() { return _mutex; }

    // The rest is called with the exclusive lock held.
    // Binds the connectors of a container's class whose ends exist; with a role, only those to that
    // role instance.
    void bindConnectors(RTActor& container, const RTRole* role, int roleIndex, std::vector<Notice>& notices);
    void unbindConnectors(
        RTActor& container, const RTRole* role, int roleIndex, std::vector<Notice>& notices);
    void registerAutomatic(RTActor& actor, std::vector<Notice>& notices);
    // Unlinks every wire and service of the capsule's ports.
    void detach(RTActor& actor, std::vector<Notice>& notices);
    bool registerService(RTProtocol& port, const std::string& name, bool provider,
        std::vector<Notice>& notices, std::string& error);
    void deregister(RTProtocol& port, std::vector<Notice>& notices);
    // Queues the notices to the ports that asked for them (and whose capsule lives).
    void post(std::vector<Notice>& notices);

private:
    struct Service
    {
        RTProtocol* provider = nullptr;
        std::deque<Endpoint> waiting; // access points without a slot, in registration order
    };
    struct Registration
    {
        std::string name;
        bool provider;
    };

    void link(Endpoint a, Endpoint b, std::vector<Notice>& notices);
    void unlink(Endpoint a, std::vector<Notice>& notices);
    Endpoint resolve(Endpoint from) const;
    void bind(Endpoint a, Endpoint b, bool service, std::vector<Notice>& notices);
    void unbind(Endpoint a, std::vector<Notice>& notices);
    void fillSlots(Service& service, std::vector<Notice>& notices);
    bool connectorEnds(RTActor& container, std::size_t connector, Endpoint& a, Endpoint& b, int& count);
    template <class F> void forEachWire(RTActor& container, const RTRole* role, int roleIndex, F f);

    std::shared_mutex _mutex;
    std::unordered_map<std::string, Service> _services;
    std::unordered_map<const RTProtocol*, Registration> _registered;
};

} // namespace rtdetail
