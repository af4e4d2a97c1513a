// The gang manager: on an active gang master, repeats stop and record start (with the clip name) to
// every peer unit as HTTP/1.0 form posts, and owns the gang alarm bit.
#pragma once

#include "paramstore/paramstore.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PeerLookups;
class UnresolvedLog;

class GangManager : public ConfigEventListener
{
public:
    static constexpr unsigned kMaxPeers = 1023;
    static constexpr uint32_t kGangAlarm = 0x80000000;
    static constexpr uint16_t kPeerPort = 80;

    // What one post may spend: making the connection, then writing the request and reading the answer to
    // its end; and what finding a peer's address may take.
    struct Timeouts
    {
        int connectMs = 3000;
        int exchangeMs = 5000;
        int resolveMs = 3000;
    };

    // Finds a peer's IPv4 address from its name as the peer list has it. Called on a thread of its own
    // for each name that is not a dotted address, so a lookup that hangs holds up only that peer; never
    // twice at once for one name: later posts wait for the lookup under way, or take the name's last good
    // answer (kept for 5 minutes) when there is one. At most 64 run at once over all names; a name that
    // finds them all taken is not resolved on that post (unless it has a kept answer) and is looked up
    // again on a later one. A name whose lookup thread cannot be made (no room for a thread) takes its
    // kept answer, or is asked again until its lookup deadline. The lines of names not resolved are
    // summarised after the first few.
    enum class Lookup { Found, Unknown, NotIPv4 };
    using Resolver = std::function<Lookup(const std::string& host, in_addr& address, std::string& error)>;
    // Runs a lookup on a thread of its own; throws std::system_error when no thread can be made.
    using ThreadStarter = std::function<void(std::function<void()> work)>;
    // The system's resolver (getaddrinfo).
    static Lookup systemResolver(const std::string& host, in_addr& address, std::string& error);

    // Both clients come from ConfigFactoryImpl; cleanup() gives them back.
    GangManager(Config* setget, Config* events);
    ~GangManager() override;
    GangManager(const GangManager&) = delete;
    GangManager& operator=(const GangManager&) = delete;

    // 0 when ready, 1 when a descriptor is missing; reads the master and enabled flags and the peer list,
    // and registers the listener last.
    int init(bool unused);
    // Stops the event deliveries and gives both clients back; later calls do nothing.
    void cleanup();

    void ParamChanged(eParam_t id, unsigned int value, timeval when) override;
    void ParamChanged(eParam_t id, std::string value, timeval when) override;

    // Replaces the peer host table from a list text, which is cut up in place; returns the count.
    unsigned parseCSV(char* text);
    // Posts `count` (parameter name, value) pairs to every peer and returns at once. One worker thread
    // serves all peers at the same time, each peer's pairs in order, each on a connection of its own.
    // A peer takes one post at a time; the posts it has waiting keep their order, and a newer post of
    // the same parameters replaces a waiting older one, so a peer that is slow to answer gets the
    // master's latest state and nothing piles up. When the worker cannot be started the post is dropped.
    void HTTPPostParamAll(unsigned int count, const char* pairs[][2]);

    // The form body "paramName=<name>&newValue=<value>" with both fields percent-encoded, then CR LF.
    static std::string HTTPFormBody(const char* name, const char* value);
    // The whole request: header, with Content-length counting the body without its final CR LF, then the
    // body.
    static std::string HTTPRequest(const char* host, const char* path, const std::string& body);
    // A non-blocking TCP socket connecting to the peer (the connection completes later), or -1.
    static int establishConnection(const sockaddr_in& peer);
    static void teardownConnection(int socket);

    void setTimeouts(Timeouts timeouts) { _timeouts = timeouts; }
    // For tests: another resolver (the system's when empty), another way to start lookup threads (a
    // detached std::thread when empty).
    void setResolver(Resolver resolver);
    void setThreadStarter(ThreadStarter starter);

    // How the posts of one post to all ended for one peer (Dropped: not made, the peers waiting for
    // posts being too many).
    enum class PeerOutcome { Posted, Unresolved, Unreachable, TimedOut, Failed, Dropped };
    // Peers with posts under way or waiting, over every peer list: a list replaced while its peers
    // still have posts waiting must not pile them up.
    static constexpr size_t kMaxPostingPeers = 2 * kMaxPeers;
    struct PeerResult
    {
        std::string host;
        PeerOutcome outcome = PeerOutcome::Posted;
    };

    // State, for tests and logs (read on the thread that delivers the events).
    bool master() const { return _master; }
    bool enabled() const { return _enabled; }
    bool inhibited() const { return _inhibited; }
    const std::vector<std::string>& peers() const { return _peers; }
    // Posts to all started so far; waits until every peer has ended its posts; the peers' outcomes of the
    // last post to all, once it has ended for all of them.
    unsigned postsStarted() const;
    bool waitForPosts(std::chrono::milliseconds timeout);
    std::vector<PeerResult> lastResults() const;

private:
    // Bit 0x80000000 of SystemAlarmMask and the value it should have.
    struct GangAlarm
    {
        uint32_t mask = kGangAlarm;
        uint32_t wanted = 0;
        Config* config = nullptr;
        void update();
    };

    bool active() const { return _master && _enabled && !_inhibited; }
    void setPeerList(const std::string& list);

    std::string _masterClipName; // descriptor name of eParamID_MasterClipName
    std::string _transportCommand; // descriptor name of eParamID_TransportCommand
    bool _master = false;
    bool _enabled = false;
    bool _inhibited = false;
    std::vector<std::string> _peers;
    Config* _setget;
    Config* _events;
    std::unique_ptr<GangAlarm> _alarm;
    bool _listening = false;
    bool _cleanedUp = false;

    Timeouts _timeouts;
    std::shared_ptr<PeerLookups> _lookups;
    std::shared_ptr<UnresolvedLog> _unresolved;
    struct Poster;
    struct PosterDeleter
    {
        void operator()(Poster* poster) const;
    };
    Poster* newPoster() const;
    std::unique_ptr<Poster, PosterDeleter> _poster; // its thread starts with the first post
    void stopPosts();
};

// The one gang manager of the process.
extern GangManager* manager;
