// The UDP side of the configuration service: get/set requests on one port, change events on another.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
    std::chrono::milliseconds saveDelay{100};
    std::chrono::seconds subscriberTimeout{15};
    // Subscribers kept at most: a new one beyond this drops the one renewed longest ago, so a flood
    // of subscriptions cannot slow every change and request.
    size_t maxSubscribers = 256;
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
    uint32_t _eventSeq = 0; // request thread only

    std::map<uint64_t, CachedReply> _replies; // request thread only

    std::mutex _saveMutex;
    std::condition_variable _saveWake;
    uint64_t _savedGeneration = 0;
};

} // namespace paramstore
