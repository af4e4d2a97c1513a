// gangd as a process: start, the pid file, the end on SIGTERM, start-up failures, a start while the
// configuration service's subscriber list is full, a start with the peer list already set, a flood
// of fresh peer names while the name server hangs, and floods of posts in a cgroup with few threads (to
// peers named by address and by host name).
#include "../peerlookups.h"
#include "../unresolvedlog.h"
#include "daemonprocess.h"
#include "gangfixture.h"

#include "paramstore/testing/paramstoreprocess.h"
#include "paramstore/testing/subscriberflood.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using daemontest::DaemonProcess;
using daemontest::waitUntil;

namespace {

class Gangd : public testing::Test
{
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/gangd-test-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        root = dir;
        std::filesystem::create_directories(root + "/var/run");
        pidFile = root + "/var/run/gangd.pid";
        prefix = "gangd_test_" + std::to_string(::getpid()) + "_";
    }
    void TearDown() override
    {
        daemon.signal(SIGKILL);
        daemon.wait(std::chrono::seconds(10));
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                std::filesystem::remove(entry.path(), ec);
    }
    // A configuration service of the test's own, `peerCount` recording peers and a client that has
    // made this unit an enabled gang master.
    void startMaster(unsigned peerCount)
    {
        service = std::make_unique<paramstore::testing::ParamStoreProcess>();
        ASSERT_TRUE(service->start());
        std::string error;
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        ASSERT_TRUE(peers.start(peerCount, std::string("Gangd.") + info->name(), &error)) << error;
        setget.reset(ConfigFactoryImpl::GetInstance().Connect(service->configURI()));
        ASSERT_TRUE(setget);
        ASSERT_TRUE(setget->SetUInt32(eParamID_GangMaster, 1));
        ASSERT_TRUE(setget->SetUInt32(eParamID_GangEnable, 1));
    }
    // gangd listens a moment after it says it is created: stops until `count` posts have arrived.
    bool stopUntilPosted(size_t count)
    {
        return waitUntil([&] { return daemon.output().find("Gang Created\n") != std::string::npos; })
            && waitUntil(
                [&] {
                    setget->SetUInt32(eParamID_TransportCommand, 4);
                    return peers.waitForTotal(count, std::chrono::milliseconds(200));
                },
                std::chrono::seconds(30));
    }
    bool start(std::vector<std::string> environment)
    {
        environment.push_back("ZEL_SYSROOT=" + root);
        environment.push_back("MOX_SHM_PREFIX=" + prefix);
        return daemon.start(GANGD_PATH, {"-d"}, environment, root + "/gangd.out");
    }

    std::string root, pidFile, prefix;
    std::unique_ptr<paramstore::testing::ParamStoreProcess> service;
    gangtest::RecordingPeers peers;
    std::unique_ptr<Config> setget;
    DaemonProcess daemon;
};

TEST_F(Gangd, RunsUntilSigtermAndRemovesItsPidFile)
{
    paramstore::testing::ParamStoreProcess service;
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(waitUntil([&] { return daemon.output().find("Gang Created\n") != std::string::npos; }))
        << daemon.output();
    EXPECT_TRUE(std::filesystem::exists(pidFile));
    EXPECT_TRUE(std::filesystem::exists("/dev/shm/" + prefix + "NewCacheSharedClipCache_shm"));
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(std::chrono::seconds(10)), 0) << daemon.output();
    EXPECT_FALSE(std::filesystem::exists(pidFile));
}

TEST_F(Gangd, EndsWithAFailureAndNoPidFileWhenTheServiceIsUnreachable)
{
    ASSERT_TRUE(
        start({"ZEL_PARAMSTORE_PORT=9", "ZEL_PARAMSTORE_EVENTS_PORT=9", "ZEL_PARAMSTORE_TIMEOUT_MS=50"}));
    EXPECT_EQ(daemon.wait(std::chrono::seconds(20)), 255);
    EXPECT_NE(daemon.output().find("Gang Manager: Connect failed for set/get\n"), std::string::npos)
        << daemon.output();
    EXPECT_FALSE(std::filesystem::exists(pidFile));
}

// Another local process holds every place in the service's subscriber list when gangd starts: gangd says
// once that it waits, takes the first place that frees and then repeats record start to its peer.
TEST_F(Gangd, StartedWhileTheSubscriberListIsFullPostsOnceAPlaceFrees)
{
    ASSERT_NO_FATAL_FAILURE(startMaster(1));
    paramstore::testing::SubscriberFlood flood;
    ASSERT_EQ(flood.hold(service->eventsPort(), 256), 256u);
    ASSERT_TRUE(start({}));
    const std::string waiting
        = "paramstore: subscription refused: the service's subscriber list is full; waiting for a place\n";
    ASSERT_TRUE(waitUntil([&] { return daemon.output().find(waiting) != std::string::npos; }))
        << daemon.output();
    std::this_thread::sleep_for(std::chrono::seconds(2)); // a few refused retries
    flood.release();
    ASSERT_TRUE(waitUntil([&] {
        return daemon.output().find("paramstore: subscribed after waiting ") != std::string::npos;
    })) << daemon.output();

    ASSERT_TRUE(setget->SetString(eParamID_GangPeerList, peers.address(0)));
    ASSERT_TRUE(setget->SetString(eParamID_GangRecordClipName, "Take_1"));
    ASSERT_TRUE(peers.waitForTotal(2)) << daemon.output();
    const std::string said = daemon.output();
    EXPECT_EQ(said.find(waiting), said.rfind(waiting)) << said;
}

// The peer list is a kept setting: a gang master (re)started with one already set posts to its peers
// without anyone editing the list.
TEST_F(Gangd, StartedWithAPeerListAlreadySetPostsToThosePeers)
{
    ASSERT_NO_FATAL_FAILURE(startMaster(2));
    ASSERT_TRUE(setget->SetString(eParamID_GangPeerList, peers.address(0) + "," + peers.address(1)));
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(stopUntilPosted(2)) << daemon.output();
    EXPECT_FALSE(peers.received(peers.address(0)).empty());
    EXPECT_FALSE(peers.received(peers.address(1)).empty());
}

size_t entries(const std::string& folder)
{
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != decltype(it)();
         it.increment(ec))
        ++n;
    return n;
}

// Peer lists of fresh names, each followed by a stop, while the name server takes every query and never
// answers: gangd's threads and descriptors stay within the lookups' bound, the real peer (a dotted
// address) is served all along and ends with the last post, and the lines about names not resolved are
// summarised. gangd runs in a mount namespace of its own whose resolv.conf names a stand-in name server on a
// loopback address of the test's, so no query leaves the machine.
TEST_F(Gangd, FreshPeerNamesWhileTheNameServerHangsKeepThreadsAndDescriptorsBounded)
{
    ASSERT_NO_FATAL_FAILURE(startMaster(1));
    ASSERT_TRUE(setget->SetString(eParamID_GangPeerList, peers.address(0)));

    // The name server: takes every query, answers none.
    const std::string nameServer = peers.address(9);
    const int dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(dns, 0);
    struct Close
    {
        int fd;
        ~Close() { ::close(fd); }
    } closeDns {dns};
    sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    ASSERT_EQ(::inet_pton(AF_INET, nameServer.c_str(), &at.sin_addr), 1);
    ASSERT_EQ(::bind(dns, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
    const std::string resolvConf = root + "/resolv.conf";
    std::ofstream(resolvConf) << "nameserver " << nameServer << "\n";

    const std::string command = "mount --bind " + resolvConf + " /etc/resolv.conf && exec " GANGD_PATH " -d";
    ASSERT_TRUE(daemon.start("/usr/bin/unshare", {"--mount", "/bin/sh", "-c", command},
        {"ZEL_SYSROOT=" + root, "MOX_SHM_PREFIX=" + prefix}, root + "/gangd.out"));
    ASSERT_TRUE(stopUntilPosted(1)) << daemon.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // stops still on their way
    const size_t postedBefore = peers.total();

    const std::string proc = "/proc/" + std::to_string(daemon.pid());
    const size_t threadsBefore = entries(proc + "/task");
    const size_t descriptorsBefore = entries(proc + "/fd");
    size_t threads = threadsBefore;
    size_t descriptors = descriptorsBefore;
    const auto sample = [&] {
        threads = std::max(threads, entries(proc + "/task"));
        descriptors = std::max(descriptors, entries(proc + "/fd"));
    };
    constexpr int kLists = 20;
    constexpr int kNames = 100;
    for (int list = 0; list < kLists; ++list) {
        std::string names = peers.address(0);
        for (int i = 0; i < kNames; ++i)
            names += ",n" + std::to_string(list) + "-" + std::to_string(i); // the list holds 1024 bytes
        ASSERT_TRUE(setget->SetString(eParamID_GangPeerList, names));
        ASSERT_TRUE(setget->SetUInt32(eParamID_TransportCommand, 4));
        sample();
    }
    ASSERT_TRUE(setget->SetString(eParamID_GangRecordClipName, "Last"));
    const bool served = waitUntil(
        [&] {
            sample();
            const auto got = peers.received(peers.address(0));
            return got.size() >= 2 && got[got.size() - 2].body == "paramName=MasterClipName&newValue=Last";
        },
        std::chrono::seconds(60));
    const bool summarised = waitUntil(
        [&] {
            sample();
            return daemon.output().find("more peer names not resolved in the last") != std::string::npos;
        },
        std::chrono::seconds(60));
    const std::string said = daemon.output();
    EXPECT_TRUE(served) << peers.total() - postedBefore << " posts";
    EXPECT_TRUE(summarised) << said.substr(0, 4000);
    // One post worker for all posts, with a connection to the real peer.
    EXPECT_LE(threads, threadsBefore + PeerLookups::kMaxLookups + 1) << "before " << threadsBefore;
    EXPECT_LE(descriptors, descriptorsBefore + 2 * PeerLookups::kMaxLookups + 3)
        << "before " << descriptorsBefore;
    EXPECT_LE(
        gangtest::count(said, " gethostbyname error for host: "), size_t(4 * UnresolvedLog::kFullLines));
    EXPECT_NE(said.find(": too many lookups under way\n"), std::string::npos) << said.substr(0, 4000);
    std::printf("%d lists of %d fresh names, a stop after each: gangd at most %zu threads (%zu before) and "
                "%zu descriptors (%zu before)\n",
        kLists, kNames, threads, threadsBefore, descriptors, descriptorsBefore);
}

// A child cgroup of the pids controller (cgroup v2, or the v1 hierarchy), removed at the end with its
// processes moved back to the parent.
class PidsCgroup
{
public:
    ~PidsCgroup()
    {
        if (_path.empty())
            return;
        std::ifstream procs(_path + "/cgroup.procs");
        for (std::string pid; std::getline(procs, pid);)
            write(_parent + "/cgroup.procs", pid);
        waitUntil([&] { return ::rmdir(_path.c_str()) == 0 || errno != EBUSY; }, std::chrono::seconds(10));
    }
    // Empty when made, else why not.
    std::string make(const std::string& name)
    {
        std::ifstream controllers("/sys/fs/cgroup/cgroup.controllers");
        std::string line;
        if (std::getline(controllers, line) && (" " + line + " ").find(" pids ") != std::string::npos) {
            _parent = "/sys/fs/cgroup";
            write(_parent + "/cgroup.subtree_control", "+pids");
        } else if (std::filesystem::exists("/sys/fs/cgroup/pids/cgroup.procs")) {
            _parent = "/sys/fs/cgroup/pids";
        } else {
            return "no pids controller under /sys/fs/cgroup";
        }
        const std::string path = _parent + "/" + name;
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) // EEXIST: left by a run that was killed
            return "cannot make " + path + ": " + std::strerror(errno);
        _path = path;
        if (!std::filesystem::exists(_path + "/pids.max"))
            return "no pids.max in " + _path;
        return {};
    }
    bool add(pid_t pid) { return write(_path + "/cgroup.procs", std::to_string(pid)); }
    bool setMax(size_t count) { return write(_path + "/pids.max", std::to_string(count)); }
    size_t current() { return number("pids.current"); }

private:
    static bool write(const std::string& file, const std::string& text)
    {
        std::ofstream out(file);
        out << text << std::flush;
        return bool(out);
    }
    size_t number(const std::string& file)
    {
        std::ifstream in(_path + "/" + file);
        size_t n = 0;
        in >> n;
        return n;
    }

    std::string _parent, _path;
};

// A peer that takes every connection, reads what comes and never answers; keeps each connection's bytes
// once the other side has closed it.
class MutePeer
{
public:
    explicit MutePeer(const std::string& address)
    {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in at {};
        at.sin_family = AF_INET;
        at.sin_port = htons(80);
        ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        const int on = 1;
        ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        _ok = ::bind(_listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0
            && ::listen(_listener, 128) == 0;
        if (_ok)
            _thread = std::thread([this] { serve(); });
    }
    ~MutePeer()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
        ::close(_listener);
    }
    bool ok() const { return _ok; }
    std::vector<std::string> received()
    {
        std::lock_guard lock(_mutex);
        return _received;
    }

private:
    void serve()
    {
        constexpr size_t kMaxOpen = 512; // more wait in the backlog
        std::map<int, std::string> open;
        std::vector<pollfd> fds;
        while (!_stop) {
            fds.assign(1, pollfd {_listener, short(open.size() < kMaxOpen ? POLLIN : 0), 0});
            for (const auto& [fd, data] : open)
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                for (int fd; open.size() < kMaxOpen
                     && (fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
                    open[fd];
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                char buffer[4096];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    open[fds[i].fd].append(buffer, size_t(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    std::lock_guard lock(_mutex);
                    _received.push_back(std::move(open[fds[i].fd]));
                    ::close(fds[i].fd);
                    open.erase(fds[i].fd);
                }
            }
        }
        for (const auto& [fd, data] : open)
            ::close(fd);
    }

    int _listener = -1;
    bool _ok = false;
    std::atomic<bool> _stop {false};
    std::thread _thread;
    std::mutex _mutex;
    std::vector<std::string> _received;
};

// The form body of a request as gangd sends it, without its final CR LF.
std::string bodyOf(const std::string& request)
{
    const size_t at = request.find("\r\n\r\n");
    if (at == std::string::npos)
        return {};
    std::string body = request.substr(at + 4);
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0)
        body.resize(body.size() - 2);
    return body;
}

const std::vector<std::string> kFinalRecord
    = {"paramName=MasterClipName&newValue=Final", "paramName=TransportCommand&newValue=3"};

bool endsWith(const std::vector<std::string>& bodies, const std::vector<std::string>& tail)
{
    return bodies.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bodies.end() - tail.size());
}

// gangd in a cgroup with no room for another thread when its first post comes: the post is dropped with
// a line, gangd lives on and posts once there is room.
TEST_F(Gangd, APostWithNoRoomForItsWorkerIsDroppedAndSaid)
{
    ASSERT_NO_FATAL_FAILURE(startMaster(1));
    ASSERT_TRUE(start({}));
    // gangd has all its threads once it listens: a record start without a name raises the gang alarm.
    ASSERT_TRUE(waitUntil(
        [&] {
            setget->SetString(eParamID_GangRecordClipName, "");
            return (setget->GetUInt32(eParamID_SystemAlarmMask) & GangManager::kGangAlarm) != 0;
        },
        std::chrono::seconds(30)))
        << daemon.output();
    ASSERT_TRUE(setget->SetString(eParamID_GangPeerList, peers.address(0)));
    PidsCgroup cgroup;
    if (const std::string why = cgroup.make("gangd-test-" + std::to_string(::getpid())); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(cgroup.add(daemon.pid()));
    ASSERT_TRUE(waitUntil([&] { return cgroup.current() > 0; }));
    ASSERT_TRUE(cgroup.setMax(cgroup.current()));

    const std::string said = ": cannot start the post worker: ";
    const bool dropped = waitUntil(
        [&] {
            setget->SetUInt32(eParamID_TransportCommand, 4);
            return daemon.output().find(said) != std::string::npos;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(dropped) << daemon.output();
    EXPECT_TRUE(daemon.running()) << daemon.output();
    EXPECT_EQ(peers.total(), 0u);
    ASSERT_TRUE(cgroup.setMax(600));
    EXPECT_TRUE(stopUntilPosted(1)) << daemon.output();
    EXPECT_TRUE(daemon.running()) << daemon.output();
}

// Record starts and stops at 400 a second for 10 s to an answering and a mute peer (which holds each
// post for gangd's 5 s), gangd in a cgroup of 600 threads: gangd lives through it with one thread and
// one connection per peer for all its posts, and both peers end in the master's latest state.
TEST_F(Gangd, PostFloodKeepsThreadsAndDescriptorsBoundedAndEveryPeerEndsInTheLatestState)
{
    ASSERT_NO_FATAL_FAILURE(startMaster(1));
    MutePeer mute(peers.address(1));
    ASSERT_TRUE(mute.ok());
    ASSERT_TRUE(setget->SetString(eParamID_GangPeerList, peers.address(0) + "," + peers.address(1)));
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(stopUntilPosted(1)) << daemon.output();
    PidsCgroup cgroup;
    if (const std::string why = cgroup.make("gangd-test-" + std::to_string(::getpid())); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(cgroup.setMax(600));
    ASSERT_TRUE(cgroup.add(daemon.pid()));

    const std::string proc = "/proc/" + std::to_string(daemon.pid());
    const size_t threadsBefore = entries(proc + "/task");
    const size_t descriptorsBefore = entries(proc + "/fd");
    size_t threads = threadsBefore;
    size_t descriptors = descriptorsBefore;
    const auto sample = [&] {
        threads = std::max(threads, entries(proc + "/task"));
        descriptors = std::max(descriptors, entries(proc + "/fd"));
    };
    constexpr int kRate = 400;
    constexpr int kSeconds = 10;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRate * kSeconds && daemon.running(); ++i) {
        std::this_thread::sleep_until(start + i * std::chrono::microseconds(1000000 / kRate));
        if (i % 2)
            setget->SetUInt32(eParamID_TransportCommand, 4);
        else
            setget->SetString(eParamID_GangRecordClipName, "Take_" + std::to_string(i));
        if (i % 10 == 0)
            sample();
    }
    ASSERT_TRUE(setget->SetString(eParamID_GangRecordClipName, "Final"));

    const auto bodies = [&](const std::vector<std::string>& requests) {
        std::vector<std::string> out;
        for (const std::string& request : requests)
            out.push_back(bodyOf(request));
        return out;
    };
    const bool answeringEnded = waitUntil(
        [&] {
            sample();
            std::vector<std::string> got;
            for (const optionsd::Request& request : peers.received(peers.address(0)))
                got.push_back(bodyOf(request.raw));
            return endsWith(got, kFinalRecord) || !daemon.running();
        },
        std::chrono::seconds(60));
    // The mute peer holds each post for 5 s: the one under way, then at most one of each kind.
    const bool muteEnded = waitUntil(
        [&] {
            sample();
            return endsWith(bodies(mute.received()), kFinalRecord) || !daemon.running();
        },
        std::chrono::seconds(90));
    const std::string said = daemon.output();
    ASSERT_TRUE(daemon.running()) << said.substr(0, 4000);
    EXPECT_EQ(said.find("terminate called"), std::string::npos) << said.substr(0, 4000);
    EXPECT_TRUE(answeringEnded) << peers.received(peers.address(0)).size() << " posts";
    EXPECT_TRUE(muteEnded) << mute.received().size() << " posts";
    // The mute peer got only what it could take: a post under way each 5 s, not the flood.
    EXPECT_LE(mute.received().size(), size_t(4 * (kSeconds / 5 + 6)));
    // The worker, and a connection to each peer.
    EXPECT_LE(threads, threadsBefore + 1);
    EXPECT_LE(descriptors, descriptorsBefore + 2);
    std::printf("posts at %d/s for %d s to an answering and a mute peer: gangd at most %zu threads (%zu "
                "before) and %zu descriptors (%zu before); the answering peer got %zu posts, the mute one "
                "%zu\n",
        kRate, kSeconds, threads, threadsBefore, descriptors, descriptorsBefore,
        peers.received(peers.address(0)).size(), mute.received().size());
}

// Peers named by host names (a hosts file of the test's own), gangd in a cgroup with no room for a
// lookup thread once every name has been found: a flood of posts at 1,000 a second is served with the
// names' kept answers, and every peer ends in the master's latest state.
TEST_F(Gangd, PeersNamedByHostNameEndInTheLatestStateWithNoRoomForALookupThread)
{
    constexpr unsigned kPeers = 20;
    ASSERT_NO_FATAL_FAILURE(startMaster(kPeers));
    const std::string hosts = root + "/hosts";
    std::string list;
    {
        std::ofstream out(hosts);
        out << "127.0.0.1 localhost\n";
        for (unsigned i = 0; i < kPeers; ++i) {
            const std::string name = "peer" + std::to_string(i) + ".gang.test";
            out << peers.address(i) << " " << name << "\n";
            list += (i ? "," : "") + name;
        }
    }
    ASSERT_TRUE(setget->SetString(eParamID_GangPeerList, list));
    const std::string command = "mount --bind " + hosts + " /etc/hosts && exec " GANGD_PATH " -d";
    ASSERT_TRUE(daemon.start("/usr/bin/unshare", {"--mount", "/bin/sh", "-c", command},
        {"ZEL_SYSROOT=" + root, "MOX_SHM_PREFIX=" + prefix}, root + "/gangd.out"));
    ASSERT_TRUE(stopUntilPosted(kPeers)) << daemon.output();
    const std::string proc = "/proc/" + std::to_string(daemon.pid());
    PidsCgroup cgroup;
    if (const std::string why = cgroup.make("gangd-test-" + std::to_string(::getpid())); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(cgroup.add(daemon.pid()));
    // The lookups of the first posts have ended: no room for another thread.
    ASSERT_TRUE(
        waitUntil([&] { return cgroup.current() > 0 && cgroup.current() == entries(proc + "/task"); }));
    ASSERT_TRUE(cgroup.setMax(cgroup.current()));

    constexpr int kRate = 1000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRate && daemon.running(); ++i) {
        std::this_thread::sleep_until(start + i * std::chrono::microseconds(1000000 / kRate));
        if (i % 2)
            setget->SetUInt32(eParamID_TransportCommand, 4);
        else
            setget->SetString(eParamID_GangRecordClipName, "Take_" + std::to_string(i));
    }
    ASSERT_TRUE(setget->SetString(eParamID_GangRecordClipName, "Final"));
    const auto behind = [&] {
        std::vector<std::string> missed;
        for (unsigned i = 0; i < kPeers; ++i) {
            std::vector<std::string> got;
            for (const optionsd::Request& request : peers.received(peers.address(i)))
                got.push_back(bodyOf(request.raw));
            if (!endsWith(got, kFinalRecord))
                missed.push_back(peers.address(i));
        }
        return missed;
    };
    const bool ended
        = waitUntil([&] { return behind().empty() || !daemon.running(); }, std::chrono::seconds(60));
    const std::string said = daemon.output();
    ASSERT_TRUE(daemon.running()) << said.substr(0, 4000);
    EXPECT_TRUE(ended) << behind().size() << " of " << kPeers << " peers without the last record start; "
                       << said.substr(0, 4000);
    EXPECT_EQ(said.find(" gethostbyname error for host: "), std::string::npos) << said.substr(0, 4000);
    std::printf("posts at %d/s to %u peers named by host names, no room for a lookup thread: %zu of %u "
                "peers without the last record start\n",
        kRate, kPeers, behind().size(), kPeers);
}

} // namespace
