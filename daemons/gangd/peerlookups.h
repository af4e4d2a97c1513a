// The peers' name lookups, shared by every post to all: at most one lookup in flight per name and at
// most kMaxLookups over all names, and the last good answer for a name kept for a while, for the posts
// that come while a lookup hangs or while every lookup is taken.
#pragma once

#include "gangmanager.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PeerLookups : public std::enable_shared_from_this<PeerLookups>
{
public:
    static constexpr std::chrono::minutes kKeepGood {5};
    static constexpr size_t kMaxNames = 2 * GangManager::kMaxPeers;
    // Each lookup is a thread that may hang as long as the name servers do: fresh names from hostile
    // peer lists must not pile them up.
    static constexpr size_t kMaxLookups = 64;
    static constexpr const char* kTooManyLookups = "too many lookups under way";
    static_assert(kMaxLookups < kMaxNames);

    // Made readable whenever a lookup that its owner waits for ends. Lookup threads hold it by shared
    // ownership: a lookup cannot be cut short and may outlive the post that waited for it.
    struct Signal
    {
        Signal();
        ~Signal();
        Signal(const Signal&) = delete;
        Signal& operator=(const Signal&) = delete;
        int fd = -1;
    };

    struct Answer
    {
        GangManager::Lookup lookup = GangManager::Lookup::Unknown;
        in_addr address {};
        std::string error;
        bool again = false; // no lookup could be started (no room for a thread): ask again shortly
    };

    // Made through std::make_shared: a lookup thread keeps the table alive.
    explicit PeerLookups(GangManager::Resolver resolver);
    void setResolver(GangManager::Resolver resolver);
    // A detached std::thread when empty.
    void setThreadStarter(GangManager::ThreadStarter starter);

    // True with the answer when there is one now: a kept good answer while the name's lookup is still
    // under way, while kMaxLookups are or when no thread can be made for one, or a failure to start one
    // (kTooManyLookups when that many are under way: the name is looked up again by a later post; `again`
    // when no thread could be made: asking again may start it). Otherwise a lookup is under way (started
    // here unless one was already), `ticket` names it for result(), and `wake` is signalled when it ends.
    bool find(const std::string& host, const std::shared_ptr<Signal>& wake, Answer& answer, uint64_t& ticket);
    // The answer of the lookup named by `ticket`, once it has ended.
    bool result(const std::string& host, uint64_t ticket, Answer& answer);
    // The name's last good answer while it is kept.
    bool kept(const std::string& host, Answer& answer);
    // The order in which a post asks for its names when lookups are scarce: those without a kept
    // answer first, and among them those asked longest ago (or never), so that every name of a long
    // list, or of one whose first names never resolve, is looked up in turn over a few posts.
    using Turn = std::pair<bool, std::chrono::steady_clock::time_point>;
    Turn turn(const std::string& host);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry
    {
        bool inFlight = false;
        uint64_t ended = 0; // lookups of this name that have ended
        Answer last;
        bool good = false;
        in_addr goodAddress {};
        Clock::time_point goodAt;
        std::vector<std::weak_ptr<Signal>> waiting;
        Clock::time_point asked; // when the last lookup started
    };

    bool keptLocked(const Entry& entry, Clock::time_point now, Answer& answer) const;
    void lookUp(const std::string& host, GangManager::Resolver resolver);
    // Makes room for a name: forgets names with nothing under way, those without a kept answer first.
    void forgetOldNames(Clock::time_point now);

    mutable std::mutex _mutex;
    GangManager::Resolver _resolver;
    GangManager::ThreadStarter _startThread;
    std::map<std::string, Entry> _names;
    size_t _lookingUp = 0; // lookups under way over all names
};
