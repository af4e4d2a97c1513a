// What the front panel relies on of the configuration client library, checked against a service of the
// test's own.
#include "liveservice.h"

#include "paramstore/paramstore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using panelharness::LiveService;
using zel::trellis::config::access::NetworkEventListener;

TEST(ConfigClient, ReadsWritesDescriptorsAndIdsAsThePanelUsesThem)
{
    LiveService service;
    ASSERT_TRUE(service.ok());
    // The table has to be filled before the GetDescriptor() checks further down, which dereference
    // what they get back.
    CreateDescriptors();
    CreateDescriptors(); // the proxy and the handler both call it
    std::unique_ptr<Config> proxy(GetMappingConfig("udp", true, false));
    std::unique_ptr<Config> handler(ConfigFactoryImpl::GetInstance().Connect(GetConfigURI("udp")));
    // A connection that fails gives null, as the last test here shows, so both pointers are
    // asserted before a call goes through them.
    ASSERT_NE(proxy, nullptr);
    ASSERT_NE(handler, nullptr);

    // A get returns the value last set by any client.
    proxy->SetUInt32(eParamID_TakeNumber, 42);
    EXPECT_EQ(handler->GetUInt32(eParamID_TakeNumber), 42u);
    // Starts at 0 so that the 42 can only have come from the call. This overload reports success
    // apart from the value.
    unsigned value = 0;
    EXPECT_TRUE(handler->GetUInt32(eParamID_TakeNumber, value));
    EXPECT_EQ(value, 42u);
    proxy->SetString(eParamID_SystemName, "Bay 3");
    std::string text;
    EXPECT_TRUE(handler->GetString(eParamID_SystemName, text));
    EXPECT_EQ(text, "Bay 3");
    // Starts non-empty so that the check shows the call clearing the string, not merely leaving it
    // alone.
    std::string bytes = "stale";
    EXPECT_TRUE(handler->GetData(eParamID_LUTFile, bytes));
    EXPECT_EQ(bytes, "") << "a data parameter without data reads empty";

    // Descriptors: the process-wide table and the client's agree, null for an id without one.
    ParamDescriptor* state = GetDescriptor(eParamID_TransportState);
    ASSERT_NE(state, nullptr);
    // Compares addresses, not contents. The attribute steps below rest on this: a change made
    // through one route has to show through the other.
    EXPECT_EQ(proxy->GetParamDescriptor(eParamID_TransportState), state);
    EXPECT_EQ(GetDescriptor(static_cast<eParam_t>(0x12345678)), nullptr);
    EXPECT_EQ(state->GetID(), eParamID_TransportState);
    EXPECT_EQ(state->GetName(), "TransportState");
    EXPECT_EQ(GetDescriptor(eParamID_SystemName)->GetType(), eCParam_String);
    EXPECT_EQ(GetDescriptor(eParamID_ProgressBar)->GetEnumText(1), "Formatting Media...");
    EXPECT_TRUE(GetDescriptor(eParamID_AlarmLUT)->HasAttribute("alarm"));
    EXPECT_TRUE(GetDescriptor(eParamID_LUTFile)->HasAttribute("data_file"));
    EXPECT_TRUE(GetDescriptor(eParamID_WiFiPassword)->HasAttribute("hidestring"));

    // Attribute changes are seen by every later reader in the process.
    state->AddAttribute("paneld_readonly");
    EXPECT_TRUE(handler->GetParamDescriptor(eParamID_TransportState)->HasAttribute("paneld_readonly"));
    // The table is shared by the whole process, so an attribute left on here would still be there
    // for a test that runs later.
    state->RemoveAttribute("paneld_readonly");
    EXPECT_FALSE(GetDescriptor(eParamID_TransportState)->HasAttribute("paneld_readonly"));

    // Every id the service knows, in its order, each with a descriptor.
    const std::vector<eParam_t> ids = proxy->GetParamIDs();
    // On an empty list the order check and the loop would both pass without testing anything.
    ASSERT_FALSE(ids.empty());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    for (eParam_t id : ids)
        EXPECT_NE(GetDescriptor(id), nullptr) << id;
}

TEST(ConfigClient, EventsCarryTheIdAndTheNewIntegerOrText)
{
    LiveService service;
    ASSERT_TRUE(service.ok());
    std::unique_ptr<Config> mapping(GetMappingConfig("udp", true, true));
    NetworkEventListener events;
    // The listener is opened before the two writes, so that neither change can happen while nobody
    // listens.
    ASSERT_TRUE(events.Open(mapping.get()));
    ASSERT_TRUE(service.client().SetUInt32(eParamID_DisplayIntensity, 1));
    ASSERT_TRUE(service.client().SetString(eParamID_VolumeName, "CARD"));
    ConfigEvent e;
    // The events are expected in the order of the writes. The same object is reused for the second
    // wait, so that wait must replace the id and the value.
    ASSERT_TRUE(events.WaitForConfigEvent(e, 5000));
    EXPECT_EQ(e.GetParamID(), eParamID_DisplayIntensity);
    EXPECT_EQ(e.GetValue(), 1u);
    ASSERT_TRUE(events.WaitForConfigEvent(e, 5000));
    EXPECT_EQ(e.GetParamID(), eParamID_VolumeName);
    EXPECT_EQ(e.GetString(), "CARD");
    events.Close();
    EXPECT_FALSE(events.WaitForConfigEvent(e)) << "a closed listener fails at once";
}

TEST(ConfigClient, NoServiceGivesNullWithinABoundedTime)
{
    LiveService service;
    ASSERT_TRUE(service.ok());
    // Only the process is stopped. The fixture stays in scope, so the URI still names an address
    // where nothing answers.
    service.process().stop();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetMappingConfig("udp", true, false), nullptr);
    EXPECT_EQ(ConfigFactoryImpl::GetInstance().Connect(GetConfigURI("udp")), nullptr);
    NetworkEventListener events;
    EXPECT_FALSE(events.Open(nullptr));
    // The three seconds cover both connection attempts and the refused Open() together, not each
    // of them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

} // namespace
