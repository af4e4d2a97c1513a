// Peer name lookups, one thread per name at a time.
#include "peerlookups.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>
#include <thread>

PeerLookups::Signal::Signal()
    : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

PeerLookups::Signal::~Signal()
{
    if (fd >= 0)
        ::close(fd);
}

PeerLookups::PeerLookups(GangManager::Resolver resolver)
    : _resolver(std::move(resolver))
{
}

void PeerLookups::setResolver(GangManager::Resolver resolver)
{
    std::lock_guard lock(_mutex);
    _resolver = std::move(resolver);
}

bool PeerLookups::keptLocked(const Entry& entry, Clock::time_point now, Answer& answer) const
{
    if (!entry.good || now - entry.goodAt > kKeepGood)
        return false;
    answer = Answer {GangManager::Lookup::Found, entry.goodAddress, {}};
    return true;
}

bool PeerLookups::find(
    const std::string& host, const std::shared_ptr<Signal>& wake, Answer& answer, uint64_t& ticket)
{
    std::lock_guard lock(_mutex);
    const Clock::time_point now = Clock::now();
    if (_names.size() >= kMaxNames)
        forgetOldNames(now);
    Entry& entry = _names[host];
    if (entry.inFlight && keptLocked(entry, now, answer))
        return true;
    ticket = entry.ended + 1;
    if (!entry.inFlight) {
        try {
            std::thread(&PeerLookups::lookUp, shared_from_this(), host, _resolver).detach();
        } catch (const std::system_error& e) {
            answer = Answer {GangManager::Lookup::Unknown, {}, e.what()};
            return true;
        }
        entry.inFlight = true;
    }
    std::erase_if(entry.waiting, [](const std::weak_ptr<Signal>& w) { return w.expired(); });
    entry.waiting.push_back(wake);
    return false;
}

bool PeerLookups::result(const std::string& host, uint64_t ticket, Answer& answer)
{
    std::lock_guard lock(_mutex);
    const auto it = _names.find(host);
    if (it == _names.end() || it->second.ended < ticket)
        return false;
    answer = it->second.last;
    return true;
}

bool PeerLookups::kept(const std::string& host, Answer& answer)
{
    std::lock_guard lock(_mutex);
    const auto it = _names.find(host);
    return it != _names.end() && keptLocked(it->second, Clock::now(), answer);
}

size_t PeerLookups::inFlight() const
{
    std::lock_guard lock(_mutex);
    size_t count = 0;
    for (const auto& [host, entry] : _names)
        count += entry.inFlight ? 1 : 0;
    return count;
}

void PeerLookups::lookUp(const std::string& host, GangManager::Resolver resolver)
{
    Answer answer;
    answer.lookup = resolver(host, answer.address, answer.error);
    std::vector<std::weak_ptr<Signal>> waiting;
    {
        std::lock_guard lock(_mutex);
        Entry& entry = _names[host];
        entry.inFlight = false;
        ++entry.ended;
        entry.last = answer;
        if (answer.lookup == GangManager::Lookup::Found) {
            entry.good = true;
            entry.goodAddress = answer.address;
            entry.goodAt = Clock::now();
        }
        waiting.swap(entry.waiting);
    }
    const uint64_t one = 1;
    for (const std::weak_ptr<Signal>& w : waiting) {
        if (const std::shared_ptr<Signal> signal = w.lock()) {
            [[maybe_unused]] const ssize_t n = ::write(signal->fd, &one, sizeof one);
        }
    }
}

void PeerLookups::forgetOldNames(Clock::time_point now)
{
    // Names no longer in any peer list: nothing under way and no good answer still kept.
    for (auto it = _names.begin(); it != _names.end();) {
        Answer unused;
        if (!it->second.inFlight && !keptLocked(it->second, now, unused))
            it = _names.erase(it);
        else
            ++it;
    }
}
