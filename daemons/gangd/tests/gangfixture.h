// For the gang manager's tests and benchmark: peers that record the posts they get, on loopback
// addresses of a subnet of their own, and a client whose start-up reads can be set by the test.
#pragma once

#include "optionsd/optionsserver.h"
#include "paramstore/paramstore.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gangtest {

// Web servers of `count` peers, one threaded server on 127.0.N.2 ... 127.0.N.(count + 1) port 80, with
// N chosen so that tests running at once do not share addresses (binding port 80 needs root). Every
// post is answered 200 and kept with what arrived on its connection.
class RecordingPeers
{
public:
    ~RecordingPeers();
    bool start(unsigned count, const std::string& seed, std::string* error);
    void stop();

    std::string address(unsigned index) const; // "127.0.N.(index + 2)"
    // An address of the subnet that no peer listens on.
    std::string unusedAddress() const { return address(_count + 8); }
    // The connections each address received, in the order they ended.
    std::vector<optionsd::Request> received(const std::string& address);
    size_t total();
    bool waitForTotal(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // When the last connection counted by waitForTotal's target ended.
    std::chrono::steady_clock::time_point lastArrival();
    void clear();

private:
    unsigned _count = 0;
    unsigned _subnet = 0;
    std::unique_ptr<optionsd::OptionsServer> _server;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::map<std::string, std::vector<optionsd::Request>> _received;
    size_t _total = 0;
    std::chrono::steady_clock::time_point _last;
};

// A client that answers GetUInt32 from the test's table for some ids (a value the service's range
// refuses can be a start-up value this way) and passes everything else to a real client, which it owns.
class StartValues : public Config
{
public:
    StartValues(Config* real, std::map<eParam_t, unsigned> values)
        : _real(real)
        , _values(std::move(values))
    {
    }
    ~StartValues() override { delete _real; }

    bool GetUInt32(eParam_t id, unsigned int& value) override;
    unsigned int GetUInt32(eParam_t id) override;
    bool SetUInt32(eParam_t id, unsigned int value) override { return _real->SetUInt32(id, value); }
    bool GetString(eParam_t id, std::string& value) override { return _real->GetString(id, value); }
    bool SetString(eParam_t id, const std::string& value) override { return _real->SetString(id, value); }
    ParamDescriptor* GetParamDescriptor(eParam_t id) override { return _real->GetParamDescriptor(id); }
    ParamDescriptor* GetParamDescriptor(const std::string& name) override
    {
        return _real->GetParamDescriptor(name);
    }
    bool AddListener(ConfigEventListener* listener) override { return _real->AddListener(listener); }
    bool RemoveListener(ConfigEventListener* listener) override { return _real->RemoveListener(listener); }

private:
    Config* _real;
    std::map<eParam_t, unsigned> _values;
};

// How often `part` occurs in `text`.
size_t count(const std::string& text, const std::string& part);

} // namespace gangtest
