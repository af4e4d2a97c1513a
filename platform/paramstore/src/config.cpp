// Configuration client: requests on the caller's thread, listeners on the event thread.
#include "paramstore/config.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "eventsubscription.h"
#include "paramstore/paramstore.h"
#include "requestchannel.h"

using paramstore::Op;
using paramstore::Status;
using paramstore::ValueKind;
using paramstore::WirePacket;

// Sends reads, writes and commands as request packets through RequestChannel on the caller's
// thread, and keeps the latest outcome in lastStatus. The first AddListener() opens an
// EventSubscription and starts the event thread, which runs dispatchLoop() until the Config is
// destroyed. Config and that thread share this state through a shared_ptr. Where both mutexes are
// needed, dispatchMutex is taken before listenerMutex; listenerMutex is not held during a
// callback, so a listener may itself call AddListener() or RemoveListener().
struct Config::Impl
{
    std::string uri;
    paramstore::ServiceAddress address;
    std::unique_ptr<paramstore::RequestChannel> channel;
    std::atomic<int> lastStatus{static_cast<int>(Status::NotConnected)};

    std::mutex listenerMutex;
    std::vector<ConfigEventListener*> listeners;
    std::recursive_mutex dispatchMutex; // held while listeners are called
    std::unique_ptr<paramstore::EventSubscription> subscription;
    std::thread eventThread;
    std::atomic<bool> running{false};

    Status call(WirePacket& req, WirePacket& reply)
    {
        // channel is null for a default-constructed Config or a URI that did not parse; requests
        // then give NotConnected without sending anything.
        Status s = channel ? channel->call(req, reply) : Status::NotConnected;
        lastStatus = static_cast<int>(s);
        return s;
    }

    bool set(eParam_t id, ValueKind kind, uint32_t i, const std::string& bytes)
    {
        WirePacket req, reply;
        req.op = Op::Set;
        req.id = id;
        req.kind = static_cast<uint8_t>(kind);
        req.intValue = i;
        req.bytes = bytes;
        return call(req, reply) == Status::Ok;
    }

    bool get(eParam_t id, ValueKind kind, WirePacket& reply)
    {
        WirePacket req;
        req.op = Op::Get;
        req.id = id;
        req.kind = static_cast<uint8_t>(kind);
        return call(req, reply) == Status::Ok;
    }

    void dispatchLoop()
    {
        ConfigEvent event;
        while (running) {
            // The 200 ms limit lets the loop notice that running has turned false, so the join in
            // ~Config() need not wait for another event.
            if (subscription->receive(event, 200) != paramstore::EventSubscription::Result::Event)
                continue;
            std::lock_guard<std::recursive_mutex> dispatching(dispatchMutex);
            // Iterating over a copy lets callbacks change listeners; one added during a callback
            // gets its first call with the next event.
            std::vector<ConfigEventListener*> targets;
            {
                std::lock_guard<std::mutex> lock(listenerMutex);
                targets = listeners;
            }
            // A listener removed meanwhile (by itself or another listener) gets nothing more.
            auto listening = [this](ConfigEventListener* l) {
                std::lock_guard<std::mutex> lock(listenerMutex);
                return std::find(listeners.begin(), listeners.end(), l) != listeners.end();
            };
            for (ConfigEventListener* l : targets) {
                if (!listening(l))
                    continue;
                switch (event.kind) {
                case ConfigEvent::Integer:
                    l->ParamChanged(event.paramID, event.intValue, event.when);
                    break;
                case ConfigEvent::String:
                    l->ParamChanged(event.paramID, event.stringValue, event.when);
                    break;
                case ConfigEvent::Data: {
                    // DataChanged() gets a copy, so the fallback and later listeners still see the
                    // bytes as received. When it returns false, the same bytes go to the string
                    // form of ParamChanged().
                    std::string bytes = event.stringValue;
                    if (!l->DataChanged(event.paramID, bytes, event.when))
                        l->ParamChanged(event.paramID, event.stringValue, event.when);
                    break;
                }
                }
                // The typed callback may have removed or deleted this listener, or destroyed the
                // Config, so both are checked before the generic callback.
                if (running && listening(l))
                    l->ParamChanged(event);
            }
        }
    }
};

Config::Config() : _impl(std::make_shared<Impl>()) {}

Config::Config(const std::string& uri) : _impl(std::make_shared<Impl>())
{
    _impl->uri = uri;
    if (paramstore::ServiceAddress::parse(uri, _impl->address))
        _impl->channel = std::make_unique<paramstore::RequestChannel>(_impl->address);
}

// running goes false first, or the join would not end. After a detach, the event thread's own
// shared_ptr keeps Impl alive until dispatchLoop() returns.
Config::~Config()
{
    _impl->running = false;
    if (_impl->eventThread.joinable()) {
        // Deleting the client from inside one of its own listeners must not wait for itself.
        if (_impl->eventThread.get_id() == std::this_thread::get_id())
            _impl->eventThread.detach();
        else
            _impl->eventThread.join();
    }
}

bool Config::SetUInt32(eParam_t id, unsigned int value) { return _impl->set(id, ValueKind::Int, value, {}); }

// A failed read gives 0, the same as a stored 0; the two-argument form tells them apart.
unsigned int Config::GetUInt32(eParam_t id)
{
    unsigned int v = 0;
    GetUInt32(id, v);
    return v;
}

bool Config::GetUInt32(eParam_t id, unsigned int& value)
{
    WirePacket reply;
    bool ok = _impl->get(id, ValueKind::Int, reply);
    value = ok ? reply.intValue : 0;
    return ok;
}

bool Config::SetString(eParam_t id, const std::string& value) { return _impl->set(id, ValueKind::String, 0, value); }

bool Config::GetString(eParam_t id, std::string& value)
{
    WirePacket reply;
    bool ok = _impl->get(id, ValueKind::String, reply);
    value = ok ? reply.bytes : std::string();
    return ok;
}

bool Config::SetData(eParam_t id, const std::string& bytes) { return _impl->set(id, ValueKind::Data, 0, bytes); }

bool Config::GetData(eParam_t id, std::string& bytes)
{
    WirePacket reply;
    bool ok = _impl->get(id, ValueKind::Data, reply);
    bytes = ok ? reply.bytes : std::string();
    return ok;
}

ParamDescriptor* Config::GetParamDescriptor(eParam_t id) { return GetDescriptor(id); }

ParamDescriptor* Config::GetParamDescriptor(const std::string& name) { return GetDescriptor(name); }

// Pages through the list: req.id is the offset of the first id wanted, reply.id the total. With
// 250 ids in replies of 100, the offsets are 0, 100 and 200. A failed call or an empty page
// returns an empty list, not a partial one; without the empty-page test the same offset could be
// asked for ever.
std::vector<eParam_t> Config::GetParamIDs()
{
    std::vector<eParam_t> ids;
    uint32_t total = 1;
    while (ids.size() < total) {
        WirePacket req, reply;
        req.op = Op::List;
        req.id = static_cast<uint32_t>(ids.size());
        if (_impl->call(req, reply) != Status::Ok || reply.ids.empty())
            return {};
        total = reply.id;
        for (uint32_t id : reply.ids)
            ids.push_back(static_cast<eParam_t>(id));
    }
    return ids;
}

// Adding a listener twice succeeds and registers it once. A failed open() keeps no subscription,
// so the next call tries again.
bool Config::AddListener(ConfigEventListener* listener)
{
    if (!listener || !_impl->channel)
        return false;
    {
        std::lock_guard<std::mutex> lock(_impl->listenerMutex);
        if (!_impl->subscription) {
            auto sub = std::make_unique<paramstore::EventSubscription>(_impl->address);
            if (!sub->open()) {
                _impl->lastStatus = static_cast<int>(Status::Timeout);
                return false;
            }
            _impl->subscription = std::move(sub);
            _impl->running = true;
            // subscription and running are set before the thread starts because dispatchLoop()
            // uses both at once. listenerMutex is still held, so the first event cannot be handed
            // out before the new listener is in the list.
            _impl->eventThread = std::thread([impl = _impl] { impl->dispatchLoop(); });
        }
        if (std::find(_impl->listeners.begin(), _impl->listeners.end(), listener) == _impl->listeners.end())
            _impl->listeners.push_back(listener);
    }
    return true;
}

// Taking dispatchMutex makes a call from another thread wait for the event being delivered, so the
// listener can be deleted once this returns. Such a caller must not hold a lock that a listener
// needs. The mutex is recursive so that a callback can come here too.
bool Config::RemoveListener(ConfigEventListener* listener)
{
    std::lock_guard<std::recursive_mutex> dispatching(_impl->dispatchMutex);
    std::lock_guard<std::mutex> lock(_impl->listenerMutex);
    auto it = std::find(_impl->listeners.begin(), _impl->listeners.end(), listener);
    if (it == _impl->listeners.end())
        return false;
    _impl->listeners.erase(it);
    return true;
}

bool Config::FactoryReset()
{
    WirePacket req, reply;
    req.op = Op::FactoryReset;
    return _impl->call(req, reply) == Status::Ok;
}

bool Config::Ping()
{
    WirePacket req, reply;
    req.op = Op::Ping;
    return _impl->call(req, reply) == Status::Ok;
}

int Config::GetLastStatus() const { return _impl->lastStatus; }

// The range test relies on NotConnected being the highest status code.
const char* Config::StatusText(int status)
{
    if (status < 0 || status > static_cast<int>(Status::NotConnected))
        return "unknown status";
    return paramstore::statusText(static_cast<Status>(status));
}

const std::string& Config::GetURI() const { return _impl->uri; }
