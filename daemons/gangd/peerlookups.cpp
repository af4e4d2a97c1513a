// Peer name lookups, one thread per name at a time, a bounded number in all.
#include "peerlookups.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

// eventfd() returns -1 on failure, which the destructor checks before closing. EFD_NONBLOCK keeps
// a read or write from ever stalling a thread.
PeerLookups::Signal::Signal()
    : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

PeerLookups::Signal::~Signal()
{
    if (fd >= 0)
        ::close(fd);
}

namespace {

void startDetached(std::function<void()> work)
{
    // Nobody joins the thread, so its work must own all it uses. The constructor throws
    // std::system_error when no thread can be made, which find() catches.
    std::thread(std::move(work)).detach();
}

} // namespace

PeerLookups::PeerLookups(GangManager::Resolver resolver)
    : _resolver(std::move(resolver))
    , _startThread(startDetached)
{
}

// Affects lookups started from now on; those under way carry their own copy of the resolver.
void PeerLookups::setResolver(GangManager::Resolver resolver)
{
    std::lock_guard lock(_mutex);
    _resolver = std::move(resolver);
}

void PeerLookups::setThreadStarter(GangManager::ThreadStarter starter)
{
    std::lock_guard lock(_mutex);
    _startThread = starter ? std::move(starter) : startDetached;
}

// The caller holds _mutex. On false, `answer` is left as it was.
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
    auto it = _names.find(host);
    const bool underWay = it != _names.end() && it->second.inFlight;
    // A kept answer is used here only when no lookup can be started for the name now. With a free
    // slot and none under way, the name is looked up afresh even if its answer is a second old.
    if (it != _names.end() && (underWay || _lookingUp >= kMaxLookups) && keptLocked(it->second, now, answer))
        return true;
    if (!underWay && _lookingUp >= kMaxLookups) {
        answer = Answer {GangManager::Lookup::Unknown, {}, kTooManyLookups};
        return true;
    }
    if (it == _names.end()) {
        if (_names.size() >= kMaxNames)
            forgetOldNames(now);
        // Room is made before the insert: a new entry has neither a lookup under way nor a good
        // answer, so forgetOldNames() would erase it.
        it = _names.emplace(host, Entry {}).first;
    }
    Entry& entry = it->second;
    // With 3 lookups ended the ticket is 4, whether this call starts the fourth or joins it;
    // result() answers once `ended` reaches 4.
    ticket = entry.ended + 1;
    if (!entry.inFlight) {
        try {
            // Runs with _mutex held, so a starter must not run the work on the calling thread:
            // lookUp() takes the same mutex. A quick lookup waits there until the entry is marked
            // and counted below.
            _startThread(
                [self = shared_from_this(), host, resolver = _resolver] { self->lookUp(host, resolver); });
        } catch (const std::system_error& e) {
            // No room for a thread (a pids limit): the kept answer serves, else the post asks again.
            if (keptLocked(entry, now, answer))
                return true;
            answer = Answer {GangManager::Lookup::Unknown, {}, e.what(), true};
            return true;
        }
        entry.inFlight = true;
        entry.asked = now;
        ++_lookingUp;
    }
    // Drops posts that have gone, so a name whose lookup hangs doesn't gather dead waiters.
    std::erase_if(entry.waiting, [](const std::weak_ptr<Signal>& w) { return w.expired(); });
    entry.waiting.push_back(wake);
    return false;
}

bool PeerLookups::result(const std::string& host, uint64_t ticket, Answer& answer)
{
    std::lock_guard lock(_mutex);
    const auto it = _names.find(host);
    // If a later lookup has ended too, the caller gets that newer answer.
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

PeerLookups::Turn PeerLookups::turn(const std::string& host)
{
    std::lock_guard lock(_mutex);
    const auto it = _names.find(host);
    // The earliest possible time puts a name never asked for ahead of the others without a kept
    // answer.
    if (it == _names.end())
        return {false, Clock::time_point::min()};
    Answer unused;
    return {keptLocked(it->second, Clock::now(), unused), it->second.asked};
}

void PeerLookups::lookUp(const std::string& host, GangManager::Resolver resolver)
{
    Answer answer;
    // Called without the mutex, so a hanging name server holds up only this thread.
    answer.lookup = resolver(host, answer.address, answer.error);
    std::vector<std::weak_ptr<Signal>> waiting;
    {
        std::lock_guard lock(_mutex);
        --_lookingUp;
        Entry& entry = _names[host]; // never forgotten while under way
        entry.inFlight = false;
        ++entry.ended;
        entry.last = answer;
        // A failed lookup leaves the good answer and its time alone, so it can still serve until
        // it ages out.
        if (answer.lookup == GangManager::Lookup::Found) {
            entry.good = true;
            entry.goodAddress = answer.address;
            entry.goodAt = Clock::now();
        }
        waiting.swap(entry.waiting);
    }
    const uint64_t one = 1;
    for (const std::weak_ptr<Signal>& w : waiting) {
        // The shared pointer keeps the descriptor open during the write, even if the post ends
        // meanwhile.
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
    if (_names.size() < kMaxNames)
        return;
    // Full of kept answers (lists of names that resolve, changed faster than answers age): the oldest
    // go, down to three quarters, so that this is not done again for every name. At most kMaxLookups
    // names are under way, so room is always made.
    std::vector<std::map<std::string, Entry>::iterator> idle;
    for (auto it = _names.begin(); it != _names.end(); ++it)
        if (!it->second.inFlight)
            idle.push_back(it);
    std::sort(idle.begin(), idle.end(),
        [](const auto& a, const auto& b) { return a->second.goodAt < b->second.goodAt; });
    // A table of exactly kMaxNames gives up a quarter of its names, or all idle ones if they are
    // fewer.
    const size_t excess = _names.size() - kMaxNames * 3 / 4;
    for (size_t i = 0; i < excess && i < idle.size(); ++i)
        _names.erase(idle[i]);
}
