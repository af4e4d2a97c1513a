// The gang manager: on an active gang master, repeats stop and record start (with the clip name) to
// every peer unit as HTTP/1.0 form posts, and owns the gang alarm bit.
#pragma once

#include "paramstore/paramstore.h"

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GangManager : public ConfigEventListener
{
public:
    static constexpr unsigned kMaxPeers = 1023;
    static constexpr uint32_t kGangAlarm = 0x80000000;
    static constexpr uint16_t kPeerPort = 80;

    // What a post child may spend: making the connection, then writing the request and reading the
    // answer to its end.
    struct Timeouts
    {
        int connectMs = 3000;
        int exchangeMs = 5000;
    };

    // Both clients come from ConfigFactoryImpl; cleanup() gives them back.
    GangManager(Config* setget, Config* events);
    ~GangManager() override;
    GangManager(const GangManager&) = delete;
    GangManager& operator=(const GangManager&) = delete;

    // 0 when ready, 1 when a descriptor is missing; registers the listener last.
    int init(bool unused);
    // Stops the event deliveries and gives both clients back; later calls do nothing.
    void cleanup();

    void ParamChanged(eParam_t id, unsigned int value, timeval when) override;
    void ParamChanged(eParam_t id, std::string value, timeval when) override;

    // Replaces the peer host table from a list text, which is cut up in place; returns the count.
    unsigned parseCSV(char* text);
    // Posts `count` (parameter name, value) pairs to every peer, one child process per peer; returns at
    // once.
    void HTTPPostParamAll(unsigned int count, const char* pairs[][2]);

    // The form body "paramName=<name>&newValue=<value>" with both fields percent-encoded, then CR LF.
    static std::string HTTPFormBody(const char* name, const char* value);
    // The whole request: header, with Content-length counting the body without its final CR LF, then the
    // body.
    static std::string HTTPRequest(const char* host, const char* path, const std::string& body);

    // A post child's steps: only async-signal-safe calls, each bounded by `deadline` (CLOCK_MONOTONIC, ms).
    // A connected socket or -1.
    static int establishConnection(const sockaddr_in& peer, int64_t deadlineMs);
    // Writes the request, reads the answer to its end and drops it; the last read's result (0 at the end of
    // the answer), -1 on an error or at the deadline.
    static int HTTPPost(int socket, const char* request, size_t length, int64_t deadlineMs);
    static void teardownConnection(int socket);

    void setTimeouts(Timeouts timeouts) { _timeouts = timeouts; }

    // State, for tests and logs (read on the thread that delivers the events).
    bool master() const { return _master; }
    bool enabled() const { return _enabled; }
    bool inhibited() const { return _inhibited; }
    const std::vector<std::string>& peers() const { return _peers; }
    // Children forked so far, and those of the last post to all.
    unsigned childrenStarted() const { return _childrenStarted; }
    const std::vector<pid_t>& lastChildren() const { return _lastChildren; }
    // Exit status of a child the SIGCHLD handler reaped (among the last few hundred); false when not seen.
    static bool reapedStatus(pid_t pid, int& status);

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

    std::string _masterClipName;   // descriptor name of eParamID_MasterClipName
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
    unsigned _childrenStarted = 0;
    std::vector<pid_t> _lastChildren;
};

// The one gang manager of the process.
extern GangManager* manager;
