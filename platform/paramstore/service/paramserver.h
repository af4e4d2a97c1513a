// The UDP side of the configuration service: get/set requests on one port, change events on another.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <vector>

#include "paramstore.h"
#include "wirepacket.h"

namespace paramstore {

struct ServerOptions
{
    uint16_t port = 43110;       // get/set requests; 0 picks a free port
    uint16_t eventsPort = 63110; // subscriptions and change events; 0 picks a free port
    std::string valuesPath;      // empty: values are not kept
    // The folder valuesPath lies below that is followed as given (ParamStore::save).
    std::string valuesRoot;
    std::chrono::milliseconds saveDelay{100};
    std::chrono::seconds subscriberTimeout{15};
    // Subscribers kept at most, so a flood of subscriptions cannot slow every change and request. A new
    // one beyond this takes the place of one whose renewal is overdue (clients renew every 3 s), or is
    // refused with status Failed: a subscriber that keeps renewing is never dropped.
    size_t maxSubscribers = 256;
    std::chrono::seconds renewalOverdue {7};
    // Where subscriber times come from (tests step it).
    std::function<std::chrono::steady_clock::time_point()> clock
        = [] { return std::chrono::steady_clock::now(); };
};

class ParamServer
{
public:
    ParamServer(ParamStore& store, ServerOptions options);
    ~ParamServer();

    bool start(std::string& error);
    // Stops the threads and writes the values file once more.
    void stop();

    uint16_t port() const { return _port; }
    uint16_t eventsPort() const { return _eventsPort; }

private:
    struct Subscriber
    {
        sockaddr_in addr{};
        std::chrono::steady_clock::time_point lastSeen;
    };
    struct CachedReply
    {
        uint32_t seq = 0;
        uint8_t op = 0;
        std::string bytes;
    };

    void requestLoop();
    void eventLoop();
    void saveLoop();
    void handleRequest(const WirePacket& req, WirePacket& reply);
    void handleSet(const WirePacket& req, WirePacket& reply);
    void broadcast(uint32_t id, const ParamValue& value);
    void resetToDefaults();
    void noteChange();
    // Under the subscriber lock: whether `from` (not yet a subscriber) may be added now.
    bool makeRoomFor(const sockaddr_in& from, std::chrono::steady_clock::time_point now);

    ParamStore& _store;
    ServerOptions _options;
    int _requestFd = -1;
    int _eventFd = -1;
    uint16_t _port = 0;
    uint16_t _eventsPort = 0;
    std::atomic<bool> _running{false};
    std::thread _requestThread;
    std::thread _eventThread;
    std::thread _saveThread;

    std::mutex _subscriberMutex;
    std::map<uint64_t, Subscriber> _subscribers;
    std::chrono::steady_clock::time_point _refusalLogged; // event thread only
    long _refusedUnlogged = 0;
    uint32_t _eventSeq = 0; // request thread only

    std::map<uint64_t, CachedReply> _replies; // request thread only

    std::mutex _saveMutex;
    std::condition_variable _saveWake;
    uint64_t _savedGeneration = 0;
};

} // namespace paramstore
