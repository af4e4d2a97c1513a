// Recording peers and the start-value client of the gang manager's tests.
#include "gangfixture.h"

#include <functional>

namespace gangtest {

// Members are destroyed in reverse order, _server last, so stopping here comes while the mutex and
// map its closed handler uses still exist.
RecordingPeers::~RecordingPeers()
{
    stop();
}

bool RecordingPeers::start(unsigned count, const std::string& seed, std::string* error)
{
    _count = count;
    const unsigned first = unsigned(std::hash<std::string> {}(seed) % 200);
    for (unsigned attempt = 0; attempt < 200; ++attempt) {
        // N stays within 20 to 219 and the 200 attempts try each value once: with first 150,
        // attempt 60 gives 20 + 210 % 200 = 30.
        _subnet = 20 + (first + attempt) % 200;
        optionsd::OptionsServer::Limits limits;
        limits.connections = 1024;
        // Each attempt gets a new server, so addresses bound before a failed one are not carried
        // over to the next subnet.
        auto server
            = std::make_unique<optionsd::OptionsServer>([](const optionsd::Request&) { return 200; }, limits);
        bool bound = true;
        for (unsigned i = 0; i < count && bound; ++i)
            bound = server->listen(address(i), 80, error);
        if (!bound)
            continue; // another test holds an address of this subnet
        server->onClosed([this](const optionsd::Request& request) {
            std::lock_guard lock(_mutex);
            const std::string host = request.local.substr(0, request.local.find(':'));
            _received[host].push_back(request);
            ++_total;
            _last = std::chrono::steady_clock::now();
            _changed.notify_all();
        });
        if (!server->start(error))
            return false;
        _server = std::move(server);
        return true;
    }
    return false;
}

void RecordingPeers::stop()
{
    if (_server)
        _server->stop();
}

std::string RecordingPeers::address(unsigned index) const
{
    return "127.0." + std::to_string(_subnet) + "." + std::to_string(index + 2);
}

std::vector<optionsd::Request> RecordingPeers::received(const std::string& address)
{
    std::lock_guard lock(_mutex);
    // An address without posts gets an empty entry here, which leaves _total as it is.
    return _received[address];
}

size_t RecordingPeers::total()
{
    std::lock_guard lock(_mutex);
    return _total;
}

bool RecordingPeers::waitForTotal(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_mutex);
    // True at once if the count since the last clear() is already reached; more posts than asked
    // for also pass.
    return _changed.wait_for(lock, timeout, [&] { return _total >= count; });
}

std::chrono::steady_clock::time_point RecordingPeers::lastArrival()
{
    std::lock_guard lock(_mutex);
    return _last;
}

void RecordingPeers::clear()
{
    std::lock_guard lock(_mutex);
    _received.clear();
    // _last keeps its old time.
    _total = 0;
}

bool StartValues::GetUInt32(eParam_t id, unsigned int& value)
{
    const auto it = _values.find(id);
    if (it == _values.end())
        return _real->GetUInt32(id, value);
    value = it->second;
    return true;
}

unsigned int StartValues::GetUInt32(eParam_t id)
{
    unsigned value = 0;
    // The result is dropped, so an id whose read leaves value untouched gives 0.
    GetUInt32(id, value);
    return value;
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // Stepping by one counts overlaps: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace gangtest
