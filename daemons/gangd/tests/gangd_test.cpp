// gangd as a process: start, the pid file, the end on SIGTERM, start-up failures, a start while the
// configuration service's subscriber list is full and a start with the peer list already set.
#include "daemonprocess.h"
#include "gangfixture.h"

#include "paramstore/testing/paramstoreprocess.h"
#include "paramstore/testing/subscriberflood.h"

#include <gtest/gtest.h>

#include <filesystem>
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
    bool start(std::vector<std::string> environment)
    {
        environment.push_back("ZEL_SYSROOT=" + root);
        environment.push_back("MOX_SHM_PREFIX=" + prefix);
        return daemon.start(GANGD_PATH, {"-d"}, environment, root + "/gangd.out");
    }

    std::string root, pidFile, prefix;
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
    paramstore::testing::ParamStoreProcess service;
    ASSERT_TRUE(service.start());
    gangtest::RecordingPeers peers;
    std::string error;
    ASSERT_TRUE(peers.start(1, "Gangd.StartedWhileTheSubscriberListIsFull", &error)) << error;
    std::unique_ptr<Config> setget(ConfigFactoryImpl::GetInstance().Connect(service.configURI()));
    ASSERT_TRUE(setget);
    ASSERT_TRUE(setget->SetUInt32(eParamID_GangMaster, 1));
    ASSERT_TRUE(setget->SetUInt32(eParamID_GangEnable, 1));

    paramstore::testing::SubscriberFlood flood;
    ASSERT_EQ(flood.hold(service.eventsPort(), 256), 256u);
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
    paramstore::testing::ParamStoreProcess service;
    ASSERT_TRUE(service.start());
    gangtest::RecordingPeers peers;
    std::string error;
    ASSERT_TRUE(peers.start(2, "Gangd.StartedWithAPeerListAlreadySet", &error)) << error;
    std::unique_ptr<Config> setget(ConfigFactoryImpl::GetInstance().Connect(service.configURI()));
    ASSERT_TRUE(setget);
    ASSERT_TRUE(setget->SetUInt32(eParamID_GangMaster, 1));
    ASSERT_TRUE(setget->SetUInt32(eParamID_GangEnable, 1));
    ASSERT_TRUE(setget->SetString(eParamID_GangPeerList, peers.address(0) + "," + peers.address(1)));

    ASSERT_TRUE(start({}));
    ASSERT_TRUE(waitUntil([&] { return daemon.output().find("Gang Created\n") != std::string::npos; }))
        << daemon.output();
    // gangd listens a moment after it says so: stop until both peers have a post.
    ASSERT_TRUE(waitUntil(
        [&] {
            setget->SetUInt32(eParamID_TransportCommand, 4);
            return peers.waitForTotal(2, std::chrono::milliseconds(200));
        },
        std::chrono::seconds(30)))
        << daemon.output();
    EXPECT_FALSE(peers.received(peers.address(0)).empty());
    EXPECT_FALSE(peers.received(peers.address(1)).empty());
}

} // namespace
