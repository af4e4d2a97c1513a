// IODevice in process: requests from the link against answers on it, spontaneous answers after changes,
// and the address it reports, on the simulated board and a configuration service of the test's own.
#include "iodevice.h"

#include "grv4.h"
#include "grv4sim.h"
#include "msgschema/grv4tandemrecord.pb.h"
#include "paramstore/testing/paramstoreprocess.h"
#include "systeminforequest.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tr = zel::grv4tandemrecord;
using grv4sim::board;

namespace {

// Drives an IODevice by hand, without its run() loop: a test queues bytes on the simulated board
// or changes a parameter, calls servicePass(0) and decodes what was sent on the response channel.
// The fixture gives each test a reset board, its own service and an initialised IODevice with a
// stubbed address source, so the results do not depend on the host's network. Parameter changes
// arrive on another thread, so tests that make them call waitForEvents() before the pass.
struct Response
{
    uint32_t sequence = 0;
    std::string name;
    std::string address;
    int kind = 0;
};

// The responses the board has taken from the host on the response channel since the last call.
std::vector<Response> responses()
{
    std::vector<Response> found;
    grv4sim::P2PMessage sent;
    while (board().p2pTakeSent(IODevice::kResponseChannel, sent)) {
        tr::BaseMessage message;
        Response r;
        r.kind = sent.kind;
        if (message.ParseFromString(sent.bytes) && message.HasExtension(tr::system_info_response)) {
            const auto& response = message.GetExtension(tr::system_info_response);
            r.sequence = response.sequence_number();
            r.name = response.system_name();
            r.address = response.ip_address();
        } else {
            // Bytes that do not decode still become an entry, so the size checks count them and a
            // failing name comparison shows this text.
            r.name = "not a response";
        }
        found.push_back(r);
    }
    return found;
}

// Addresses as a host with and without "eth0" has them.
bool withEth0(std::map<std::string, std::string>& byAddress, std::map<std::string, std::string>& byInterface)
{
    byAddress = {{"127.0.0.1", "lo"}, {"192.0.2.7", "eth0"}, {"198.51.100.3", "eth1"}};
    byInterface = {{"lo", "127.0.0.1"}, {"eth0", "192.0.2.7"}, {"eth1", "198.51.100.3"}};
    return true;
}

bool withoutEth0(
    std::map<std::string, std::string>& byAddress, std::map<std::string, std::string>& byInterface)
{
    // wlan0 has a usable address, so the empty string expected in the Eth0Absent row shows that no
    // other interface stands in for eth0.
    byAddress = {{"127.0.0.1", "lo"}, {"198.51.100.3", "wlan0"}};
    byInterface = {{"lo", "127.0.0.1"}, {"wlan0", "198.51.100.3"}};
    return true;
}

bool noAddress(std::map<std::string, std::string>& byAddress, std::map<std::string, std::string>& byInterface)
{
    byAddress.clear();
    byInterface.clear();
    // Unlike withoutEth0, this reports failure as well as leaving the maps empty. Both rows expect
    // an empty address, but only this one expects the message on stderr.
    return false;
}

class IODeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The board outlives a single test, so it is reset before as well as after each one;
        // messages left queued would otherwise be counted here.
        board().reset();
        ASSERT_TRUE(service.start());
        config.reset(ConfigFactoryImpl::GetInstance().Connect(service.configURI()));
        ASSERT_TRUE(config);
        ASSERT_EQ(factory.FindLocalDevices(), 2);
        ASSERT_EQ(factory.CreateLocalDevice(0, device), 2);
        ASSERT_EQ(device->Open(), 2);
        p2p = dynamic_cast<GRV4P2PCommWidget*>(device->GetWidget(GRV4_WidgetType_P2PComm, 0));
        ASSERT_NE(p2p, nullptr);
        io = std::make_unique<IODevice>(p2p, config.get(), config.get());
        // Replaces the host's own lookup with fixed addresses. The Addresses tests set another
        // source after init(), which the next answer must already use.
        io->setAddressSource(withEth0);
        ASSERT_EQ(io->init(), 0);
    }
    void TearDown() override
    {
        config.reset(); // the client's events end before the device goes
        io.reset();
        // A fatal failure in SetUp skips the test body but still runs TearDown, so device may be
        // null here.
        if (device)
            factory.ReleaseDevice(device);
        board().reset();
    }

    // Waits until the listener has had every change made so far: the marker set last has come through.
    void waitForEvents()
    {
        // Relies on events being delivered in the order of the changes: once the marker's own
        // change has arrived, the earlier ones have too.
        struct Marker : ConfigEventListener
        {
            std::mutex mutex;
            std::condition_variable seen;
            bool done = false;
            void ParamChanged(eParam_t id, unsigned int, timeval) override
            {
                std::lock_guard lock(mutex);
                // done stays true once set, so a later event for another parameter cannot undo it
                // before the waiting thread looks.
                done = done || id == eParamID_EasterEgg;
                seen.notify_all();
            }
            void ParamChanged(eParam_t, std::string, timeval) override { }
        } marker;
        ASSERT_TRUE(config->AddListener(&marker));
        ASSERT_TRUE(config->SetUInt32(eParamID_EasterEgg, 1));
        std::unique_lock lock(marker.mutex);
        // The predicate covers an event that came in before the wait began; the ten seconds keep a
        // lost event from hanging the test.
        EXPECT_TRUE(marker.seen.wait_for(lock, std::chrono::seconds(10), [&] { return marker.done; }));
        // Unlocked first, so that an event thread inside ParamChanged is not held up by this one
        // while the listener is being removed.
        lock.unlock();
        config->RemoveListener(&marker);
    }

    // Declared first and so destroyed last: the client in config is gone before the service it
    // talks to.
    paramstore::testing::ParamStoreProcess service;
    std::unique_ptr<Config> config;
    GRV4DeviceFactory factory;
    GRV4Device* device = nullptr;
    GRV4P2PCommWidget* p2p = nullptr;
    std::unique_ptr<IODevice> io;
};

// ---- what arrives on the link

struct LinkRow
{
    const char* name;
    int channel;
    std::string bytes;
    bool answered;
    // Expected to be the request's number plus one in 32-bit unsigned arithmetic: 41 gives 42, and
    // 0xFFFFFFFF wraps to 0. Not looked at when answered is false.
    uint32_t sequence = 0; // of the answer
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of a dump of its bytes.
void PrintTo(const LinkRow& row, std::ostream* os)
{
    *os << row.name;
}

std::string otherMessage()
{
    tr::BaseMessage message;
    // A well-formed message with a different extension, so parsing succeeds and only the test for
    // the request extension can turn it down.
    message.MutableExtension(tr::start_clip)->set_sequence_number(7);
    return message.SerializeAsString();
}

std::string emptyRequest()
{
    tr::BaseMessage message;
    // Asking for the mutable extension is enough to mark it present, although no field is set. The
    // missing number counts as 0, so the row expects 1.
    message.MutableExtension(tr::system_info_request);
    return message.SerializeAsString();
}

std::string oversizedRequest()
{
    // A request with a long clip name of a start message beside it: valid, but no request is that long.
    tr::BaseMessage message;
    // The request is complete in itself, so an answer numbered 6 would show that the length had
    // not been considered.
    message.MutableExtension(tr::system_info_request)->set_sequence_number(5);
    message.MutableExtension(tr::start_clip)->set_clip_name(std::string(2000, 'x'));
    return message.SerializeAsString();
}

class LinkMessages : public IODeviceTest, public testing::WithParamInterface<LinkRow>
{
};

TEST_P(LinkMessages, AreAnsweredOnlyWhenTheyAreRequests)
{
    ASSERT_TRUE(board().p2pQueueMessage(GetParam().channel, 2, GetParam().bytes));
    EXPECT_EQ(io->servicePass(0), GetParam().answered);
    EXPECT_FALSE(io->servicePass(0)); // one answer per request
    const std::vector<Response> sent = responses();
    ASSERT_EQ(sent.size(), GetParam().answered ? 1u : 0u);
    if (GetParam().answered) {
        EXPECT_EQ(sent[0].sequence, GetParam().sequence);
        // No row sets SystemName, so this is the name a freshly started service holds.
        EXPECT_EQ(sent[0].name, "Recorder");
        EXPECT_EQ(sent[0].address, "192.0.2.7");
        EXPECT_EQ(sent[0].kind, IODevice::kResponseKind);
    }
    // responses() has already emptied the response channel, so whatever is left here went out on a
    // different one. The check has to come after that call.
    EXPECT_TRUE(board().p2pSentMessages().empty()); // nothing on any other channel
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, LinkMessages, testing::Values(
    LinkRow{"Request41",              3, systemInfoRequest(41), true, 42},
    LinkRow{"RequestLastSequenceWraps", 3, systemInfoRequest(0xFFFFFFFF), true, 0},
    LinkRow{"RequestWithoutSequence", 3, emptyRequest(), true, 1},
    LinkRow{"Garbage",                3, std::string("\xff\xff\xff\x07garbage", 11), false},
    LinkRow{"EmptyMessage",           3, std::string(), false},
    LinkRow{"NotARequest",            3, otherMessage(), false},
    LinkRow{"Oversized",              3, oversizedRequest(), false},
    LinkRow{"RequestOnAnotherChannel", 2, systemInfoRequest(9), false}),
    [](const testing::TestParamInfo<LinkRow>& info) { return std::string(info.param.name); });
// clang-format on

// ---- the address reported

struct AddressRow
{
    const char* name;
    IODevice::AddressSource source;
    std::string address;
    bool message; // "Unable to obtain any host IP addresses"
};

void PrintTo(const AddressRow& row, std::ostream* os)
{
    *os << row.name;
}

class Addresses : public IODeviceTest, public testing::WithParamInterface<AddressRow>
{
};

TEST_P(Addresses, AreThoseOfEth0)
{
    io->setAddressSource(GetParam().source);
    ASSERT_TRUE(board().p2pQueueMessage(3, 2, systemInfoRequest(1)));
    testing::internal::CaptureStderr();
    // An answer is due even when there is no address to give; the field is then empty.
    EXPECT_TRUE(io->servicePass(0));
    const std::string messages = testing::internal::GetCapturedStderr();
    const std::vector<Response> sent = responses();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, GetParam().address);
    // Compares presence with expectation, so a message that appears when the lookup succeeded
    // fails the test as well.
    EXPECT_EQ(messages.find("SysInfoResponse: Unable to obtain any host IP addresses\n") != std::string::npos,
        GetParam().message)
        << messages;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, Addresses, testing::Values(
    AddressRow{"Eth0Present", withEth0, "192.0.2.7", false},
    AddressRow{"Eth0Absent",  withoutEth0, "", false},
    AddressRow{"NoAddress",   noAddress, "", true}),
    [](const testing::TestParamInfo<AddressRow>& info) { return std::string(info.param.name); });
// clang-format on

// ---- changes without a request

TEST_F(IODeviceTest, ANameChangeSendsOneResponseWithTheNextSequence)
{
    ASSERT_TRUE(board().p2pQueueMessage(3, 2, systemInfoRequest(41)));
    ASSERT_TRUE(io->servicePass(0));
    // Also empties the channel, so that the count further down covers only the response to the
    // name change.
    ASSERT_EQ(responses().size(), 1u);

    ASSERT_TRUE(config->SetString(eParamID_SystemName, "Stage Left"));
    waitForEvents();
    EXPECT_TRUE(io->servicePass(0));
    EXPECT_FALSE(io->servicePass(0));
    const std::vector<Response> sent = responses();
    ASSERT_EQ(sent.size(), 1u);
    // The request left the sequence at 42, and an unrequested response continues from there
    // instead of starting again.
    EXPECT_EQ(sent[0].sequence, 43u);
    EXPECT_EQ(sent[0].name, "Stage Left");
}

TEST_F(IODeviceTest, NetworkChangesWithinOnePassGiveOneResponse)
{
    ASSERT_TRUE(config->SetUInt32(eParamID_NetworkMode, 1));
    ASSERT_TRUE(config->SetUInt32(eParamID_IPAddress, 0xC0A80105));
    ASSERT_TRUE(config->SetUInt32(eParamID_DefaultGateway, 0xC0A80101));
    waitForEvents();
    EXPECT_TRUE(io->servicePass(0));
    EXPECT_FALSE(io->servicePass(0));
    const std::vector<Response> sent = responses();
    ASSERT_EQ(sent.size(), 1u);
    // No request has set a number yet, so counting starts at 0 and the first response carries 1.
    // Three responses would have ended at 3.
    EXPECT_EQ(sent[0].sequence, 1u);
}

TEST_F(IODeviceTest, OtherParametersChangeNothing)
{
    // One integer and one string parameter, so that both ParamChanged overloads get an id they
    // must ignore. The marker set in waitForEvents() must not cause a response either.
    ASSERT_TRUE(config->SetUInt32(eParamID_GangMaster, 1));
    ASSERT_TRUE(config->SetString(eParamID_GangPeerList, "a"));
    waitForEvents();
    // Meaningful only after waitForEvents(): before it, false could just mean that the events had
    // not arrived.
    EXPECT_FALSE(io->servicePass(0));
    EXPECT_TRUE(responses().empty());
}

TEST_F(IODeviceTest, FindsParameterIdsByName)
{
    EXPECT_EQ(io->getParamIDFromName("SystemName"), eParamID_SystemName);
    // An unknown name gives id 0, so 0 has to be treated as "not found".
    EXPECT_EQ(io->getParamIDFromName("NoSuchParameter"), eParam_t(0));
}

} // namespace
