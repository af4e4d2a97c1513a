// gangd as a process: start, the pid file, the end on SIGTERM, start-up failures, a start while the
// configuration service's subscriber list is full, a start with the peer list already set, and a flood
// of fresh peer names while the name server hangs.
#include "../peerlookups.h"
#include "../unresolvedlog.h"
#include "daemonprocess.h"
#include "gangfixture.h"

#include "paramstore/testing/paramstoreprocess.h"
#include "paramstore/testing/subscriberflood.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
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
// address) gets every stop, and the lines about names not resolved are summarised. gangd runs in a mount
// namespace of its own whose resolv.conf names a stand-in name server on a loopback address of the
// test's, so no query leaves the machine.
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
    const bool served = waitUntil(
        [&] {
            sample();
            return peers.total() >= postedBefore + kLists;
        },
        std::chrono::seconds(60));
    const bool summarised = waitUntil(
        [&] {
            sample();
            return daemon.output().find("more peer names not resolved in the last") != std::string::npos;
        },
        std::chrono::seconds(60));
    const std::string said = daemon.output();
    EXPECT_TRUE(served) << peers.total() - postedBefore << " of " << kLists << " stops";
    EXPECT_TRUE(summarised) << said.substr(0, 4000);
    // Each post to all is a thread for as long as it waits for its names (3 s at most).
    const size_t posts = kLists + 1;
    EXPECT_LE(threads, threadsBefore + PeerLookups::kMaxLookups + posts) << "before " << threadsBefore;
    EXPECT_LE(descriptors, descriptorsBefore + 2 * PeerLookups::kMaxLookups + 2 * posts)
        << "before " << descriptorsBefore;
    EXPECT_LE(
        gangtest::count(said, " gethostbyname error for host: "), size_t(4 * UnresolvedLog::kFullLines));
    EXPECT_NE(said.find(": too many lookups under way\n"), std::string::npos) << said.substr(0, 4000);
}

} // namespace
