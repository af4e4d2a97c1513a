// The peer I/O device's view of this unit: answers system-information requests that arrive on the
// board's processor-to-processor link, and sends the answer again whenever the system name or a network
// setting changes.
#pragma once

#include "paramstore/paramstore.h"
#include "zelstuff.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class GRV4P2PCommWidget;

class IODevice : public ConfigEventListener
{
public:
    static constexpr int kRequestChannel = 3;
    static constexpr int kResponseChannel = 2;
    static constexpr int kResponseKind = 2;
    static constexpr int kWaitMs = 300;
    // A request is a few bytes; anything longer on the request channel is not one.
    static constexpr size_t kMaxRequestBytes = 1024;

    // The host's addresses as ZelIPSocket::GetHostIPAddresses gives them.
    using AddressSource
        = std::function<bool(std::map<std::string, std::string>&, std::map<std::string, std::string>&)>;

    IODevice(GRV4P2PCommWidget* p2p, Config* setget, Config* events);
    ~IODevice() override = default;
    IODevice(const IODevice&) = delete;
    IODevice& operator=(const IODevice&) = delete;

    // Reads the system name and registers the listener; 0.
    int init();
    void cleanup() { }
    // The service loop, until a termination signal has been counted.
    void run();
    // One pass of the loop: waits up to `waitMs` for a request, takes one, and sends a response when
    // something changed. True when a response was sent.
    bool servicePass(int waitMs);
    // Builds and sends one response; the send's result.
    int SysInfoResponse(unsigned int timeout, unsigned int sequence);
    // The id of the parameter of that name, 0 when there is none.
    eParam_t getParamIDFromName(std::string name);

    void ParamChanged(eParam_t id, unsigned int value, timeval when) override;
    void ParamChanged(eParam_t id, std::string value, timeval when) override;

    void setAddressSource(AddressSource source) { _addresses = std::move(source); }
    uint32_t sequence() const { return _sequence; }

private:
    void markChanged();

    GRV4P2PCommWidget* _p2p;
    Config* _setget;
    Config* _events;
    ZelLock _lock; // guards the name and the changed flag
    std::string _systemName;
    bool _changed = false;
    uint32_t _sequence = 0; // the main thread's only
    AddressSource _addresses = ZelIPSocket::GetHostIPAddresses;
};

// The one IODevice of the process.
extern IODevice* pManager;
